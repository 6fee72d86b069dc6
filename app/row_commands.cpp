// The main window's commands on rows: copying and deleting a row's file,
// comparing its two copies, opening a side's file, and the passes and
// exports over every row.
#include "app/vantoro_dlg.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <iterator>

#include "actions/bulk_passes.h"
#include "actions/folders.h"
#include "actions/line_actions.h"
#include "actions/process_runner.h"
#include "actions/viewing.h"
#include "app/display_text.h"
#include "app/program_failure.h"
#include "app/row_text.h"
#include "app/rules_dialog.h"
#include "app/dialog_parts.h"
#include "actions/file_services.h"
#include "compare/sub_folders.h"
#include "platform/ui/prompt_service.h"
#include "runtime/core/variable_store.h"
#include "runtime/files/paths.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/format.h"
#include "runtime/text/shown_names.h"
#include "runtime/text/strings.h"

using namespace dialog_parts;

// In whole-tree mode the selected tree item gives the path: a folder item, or a file the side does
// not show, does nothing. Otherwise the selected row of that side's list is used, with a negative
// or out-of-range index meaning no row. The joined path is opened with its associated program
// without waiting. The started program is watched so its failure can be told later.
void CVantoroDlg::OpenSideFile(bool left) {
  std::string folder, name;
  if (whole_tree_) {
    // A file row of the tree: its folder on that side.
    TreeModel::Item item;
    if (!SelectedTreeItem(left ? left_list_ : right_list_, &item) || item.IsFolder()) return;
    const TreeFolder& in = tree_.folders[item.folder];
    if (!Shown(in.files.rows[item.file], left)) return;
    folder = TreeSidePath(left ? left_folder_ : right_folder_, in);
    name = std::string(in.files.SideName(item.file, left));
  } else {
    const int row = SelectedRow(left ? left_list_ : right_list_);
    // SelectedRow gives a negative value when nothing is selected, so the sign is tested before
    // the cast to unsigned.
    if (row < 0 || static_cast<std::uint32_t>(row) >= rows_.Count()) return;
    const Row& r = rows_.rows[row];
    if (!Shown(r, left)) return;
    folder = left ? left_folder_ : right_folder_;
    name = std::string(rows_.SideName(r, left));
  }
  const AreaScope area;
  const StrDesc path = JoinPath(Bytes(folder), Bytes(name));
  WatchedProgram program;
  const StatusWord status =
      path.ptr != nullptr ? OpenWithAssociated(path, kStartNoWait, &program) : DescStatus(path);
  if (status == kNoAssociatedProgram) {
    // Said, not silent: the user double-clicked and expects something.
    const QString text = QStringLiteral(
                             "No program is set to open %1: it has no extension that "
                             "tells its type.")
                             .arg(ExactText(name));
    Tell(text);
    (void)ShowMessageBox(Bytes(text.toStdString()), EmptyDesc(), kBoxInfo);
  } else if (status != kOk) {
    ShowErrorBox(status);
  } else {
    Watch(program, StartedFor{StartedFor::Kind::kOpenFile, name});
  }
  // Runs whatever the outcome, including when nothing was started.
  WatchStartedPrograms();
}

// A report with a path is listed so its file can be removed when its viewer ends or the window
// goes. The start time in milliseconds is what CheckWatchedPrograms measures the watch window
// from. The timer is started only if idle, so a second Watch does not restart its interval.
void CVantoroDlg::Watch(const WatchedProgram& program, StartedFor started,
                        const ReportFile& report) {
  if (!report.path.empty()) shown_reports_.items.push_back(ShownReport{{}, report});
  watched_.push_back(
      Watched{program, std::move(started), QDateTime::currentMSecsSinceEpoch(), report.path});
  if (!watch_timer_->isActive()) watch_timer_->start();
}

// Only the first report with this path is handled. The loop returns right after erase, because the
// iterator is invalid from then on.
void CVantoroDlg::RemoveShownReport(const std::string& path) {
  std::vector<ShownReport>& items = shown_reports_.items;
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->report.path != path) continue;
    StopWatching(&it->viewer);
    (void)RemoveReportFile(it->report);
    items.erase(it);
    return;
  }
}

// Every report still listed when the window's list is destroyed has its viewer unwatched and its
// file removed.
CVantoroDlg::ShownReports::~ShownReports() {
  for (ShownReport& shown : items) {
    StopWatching(&shown.viewer);
    (void)RemoveReportFile(shown.report);
  }
}

// Runs in two sweeps on each timer tick. The first handles each watched program that has ended,
// failed, or outlived watch_for_ms_. One still running inside that window is kept. A running
// report viewer is handed to its shown report. Every other handled entry is dropped from watched_.
// The second sweep removes the report files whose handed-over viewer has ended. The timer stops
// once nothing is watched and no viewer runs.
void CVantoroDlg::CheckWatchedPrograms() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The failures are told once the lists are settled: a box runs the event
  // loop, in which this timer comes again.
  std::vector<FailureWords> failures;
  // The index only advances on kept entries: an erase moves the next entry into slot i.
  for (std::size_t i = 0; i < watched_.size();) {
    Watched& w = watched_[i];
    int exit_code = 0;
    std::string message;
    const WatchState state = CheckWatched(&w.program, &exit_code, &message);
    // For example, a program started at since_ms 1000 and still running is kept while now is below
    // 1000 + watch_for_ms_. From that moment it is handled below and erased.
    if (state == WatchState::kRunning && now - w.since_ms < watch_for_ms_) {
      ++i;
      continue;
    }
    // Past its window, a running viewer of a report becomes that report's viewer. Its output is no
    // longer collected, and the second sweep removes the file once it exits.
    if (state == WatchState::kRunning && !w.report.empty()) {
      // The viewer shows the report: it goes once the viewer has ended.
      DropWatchedOutput(&w.program);
      for (ShownReport& shown : shown_reports_.items) {
        if (shown.report.path == w.report) shown.viewer = w.program;
      }
    } else if (state == WatchState::kRunning) {
      StopWatching(&w.program);
    }
    // A failed program is queued for the user. Its report, if any, is removed at once.
    if (state == WatchState::kFailed) {
      // One plain line; the program's own words in the box's details.
      failures.push_back(FailureOf(w.started, exit_code, message));
      if (!w.report.empty()) RemoveShownReport(w.report);  // nobody shows it
    }
    watched_.erase(watched_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // The viewers past their watch: a report goes once its viewer has ended.
  bool waiting = false;
  for (std::size_t i = 0; i < shown_reports_.items.size();) {
    ShownReport& shown = shown_reports_.items[i];
    int exit_code = 0;
    std::string message;
    // A viewer pid of zero or less means no viewer has been handed over yet, so the report is kept
    // untouched.
    if (shown.viewer.pid <= 0) {
      ++i;
    } else if (CheckWatched(&shown.viewer, &exit_code, &message) == WatchState::kRunning) {
      waiting = true;
      ++i;
    } else {
      (void)RemoveReportFile(shown.report);
      shown_reports_.items.erase(shown_reports_.items.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // A report whose viewer is still in watched_ keeps the timer running through watched_ being
  // non-empty.
  if (watched_.empty() && !waiting) watch_timer_->stop();
  // Each failure goes both to the status line and to its own box, in the order the sweep found
  // them.
  for (const FailureWords& words : failures) {
    Tell(words.line);
    ShowFailure(words);
  }
}

void CVantoroDlg::OnOpenLeft(int) { OpenSideFile(true); }

void CVantoroDlg::OnOpenRight(int) { OpenSideFile(false); }

// kIdCopyRight copies left to right; any other id copies right to left. The whole tree and
// multi-row selections are handed off. A single row may first need the user's word: when the times
// match but the sizes differ, or when an older file would replace a newer one. The copy then runs
// as journaled work on the worker. The completion lambda refreshes the lists and tells the result.
void CVantoroDlg::OnCopy(int id) {
  const bool to_right = id == kIdCopyRight;
  if (whole_tree_) {
    TreeCopy(to_right);
    return;
  }
  // A true result means the selection spanned rows and was already handled.
  if (CopySelectedRows(to_right)) return;
  // The row is read from the source side's list: the left list when copying to the right.
  const int row = SelectedRow(to_right ? left_list_ : right_list_);
  if (row < 0 || static_cast<std::uint32_t>(row) >= rows_.Count()) return;  // nothing to copy
  const Row& shown = rows_.rows[row];
  if (shown.marker == kMarkerSameTimeDiffers) {
    // Neither copy is newer: the user says which one is right.
    const std::string question =
        std::string("The two files have the same time (within 2 s) but different sizes, so "
                    "neither is newer. Replace the ") +
        (to_right ? "right" : "left") + " file with the " + (to_right ? "left" : "right") +
        " one (it is saved first in the backup tree)?";
    if (!AskYesNo(Bytes(question))) return;
  }
  // The question is only asked when OlderOverNewerQuestion finds an older file replacing a newer
  // one and the user has not turned the question off.
  if (const QString older = OlderOverNewerQuestion(shown, to_right);
      !older.isEmpty() && ask_older_over_newer_) {
    bool dont_ask = false;
    const bool yes = AskYesNoChecked(older.toStdString(), "Don't ask again", &dont_ask);
    // "Don't ask again" is saved whether the answer was yes or no.
    if (dont_ask) {
      ask_older_over_newer_ = false;
      SaveAskOlderOverNewer(ViewSettingsPath(), false);
    }
    if (!yes) return;
  }
  // When the destination already has a file, the work is labelled "its backup included", since
  // that file is saved before being replaced.
  const FileState& source = to_right ? shown.left : shown.right;
  const FileState& destination = to_right ? shown.right : shown.left;
  // The copy's bytes; its backup's only if it must be copied (counted then).
  const std::uint64_t bytes = source.size;
  // Shared by the worker lambda, which writes it, and the completion lambda, which reads it. Both
  // hold a copy, so it lives until both have run.
  auto done = std::make_shared<LineAction>();
  (void)StartJournaledWork(
      ActionKind::kCopy,
      std::string(to_right ? "Copy " : "Copy back ") + std::string(rows_.Name(shown)) + " from " +
          (to_right ? left_folder_ : right_folder_) + " to " +
          (to_right ? right_folder_ : left_folder_),
      QStringLiteral("Copying"), 1, bytes,
      [this, done, to_right, row, name = std::string(rows_.Name(shown)),
       input = InputForWork(!to_right, to_right)]() mutable {
        // The single counted step is named after the row's file.
        runner_->worker().SetStep(0, name);
        input.SweepLeftovers();
        const AreaScope area;
        *done = CopyLineFile(Bytes(input.left), Bytes(input.right), &rows_,
                             static_cast<std::uint32_t>(row),
                             to_right ? CopyWay::kLeftToRight : CopyWay::kRightToLeft);
      },
      [this, done, to_right, name = std::string(rows_.Name(shown))] {
        // The lists are redrawn only when the file was acted on or the row was found stale.
        // Otherwise the selection and display are left as they were.
        if (done->acted || done->stale) {
          ClearSelections();
          UpdateData(false);
        }
        (void)ReportProblem(done->problem);  // the boxes and the status line read it
        const QString file = ExactText(name);
        const QString to = ExactText(to_right ? right_folder_ : left_folder_);
        // Three cases: copied without a problem (naming the backup if one was made), a problem
        // (with the log), or nothing done and no problem, which only updates the counts.
        if (done->acted && done->problem.ok()) {
          Tell(done->backup.empty()
                   ? QStringLiteral("Copied %1 to %2.").arg(file, to)
                   : QStringLiteral("Copied %1 to %2; the file it replaced is saved as %3.")
                         .arg(file, to, ExactText(done->backup)));
        } else if (!done->problem.ok()) {
          Tell(QStringLiteral("Not copied: ") + ShownLog());
        }
        ShowCounts();
        ShowActionResult(done->status());
      },
      destination.present ? QStringLiteral("its backup included") : QString());
}

// A multi-row selection goes to CompareSelectedRows. Otherwise the left list's selected row gives
// the name: the name stays empty when no valid row is selected or the row shows on neither side.
// The comparer writes its report path into the shared outcome on the worker. ShowReport then opens
// it on the window's side.
void CVantoroDlg::OnCompare(int) {
  if (CompareSelectedRows()) return;
  // The row's name: the left one, or the right one on a row of the right only
  // (whose missing left copy is then reported). No row: no name.
  const int row = SelectedRow(left_list_);
  std::string name, right_name;
  if (row >= 0 && static_cast<std::uint32_t>(row) < rows_.Count()) {
    const Row& r = rows_.rows[row];
    // A row shown on neither side leaves the name empty.
    if (r.left_shown || r.right_shown) name = rows_.Name(r);
    // A pair a name rule matched: the right file under its own name.
    if (r.right_name_length != 0) right_name = rows_.SideName(r, false);
  }
  // The comparer runs on the worker; its report opens in the viewer here.
  struct Outcome {
    StatusWord status = kOk;
    std::string report;
  };
  auto outcome = std::make_shared<Outcome>();
  (void)StartWork(
      QStringLiteral("Comparing"), 1, 0,
      [this, outcome, name, right_name, left = left_folder_, right = right_folder_] {
        runner_->worker().SetStep(0, name);
        outcome->status = CompareSelectedLineReport(Bytes(left), Bytes(right), Bytes(name),
                                                    &outcome->report, Bytes(right_name));
      },
      [this, outcome] { ShowReport(outcome->status, outcome->report); });
}

// The inner block ends the AreaScope before WatchStartedPrograms runs. A viewer that opens is
// watched together with the report file, so the file outlives the viewer's start. A viewer that
// fails to open gets its report file removed at once.
void CVantoroDlg::ShowReport(StatusWord status, const std::string& report) {
  {
    const AreaScope area;
    WatchedProgram viewer;
    const ReportFile made = TakeReportFile(report);
    if (status == kOk) {
      status = ViewFile(kViewerText, Bytes(report), &viewer);
      if (status == kOk) {
        Watch(viewer, StartedFor{StartedFor::Kind::kShowComparison, {}}, made);
      } else {
        (void)RemoveReportFile(made);  // no viewer shows it
      }
    }
    // A comparison the user cancelled needs no box.
    if (status != kOk && status != kErrUserCanceled) ShowErrorBox(status);
  }
  WatchStartedPrograms();  // the viewer
}

// Takes the command only when two or more records are selected; with fewer it returns false and
// OnCompare compares the single row. With no row to compare it tells the status line and still
// returns true, so no work is started. Example: three records selected, two present on both sides,
// one left only. That gives two pairs, two steps of work, and one left-out line reading "on the
// left only".
bool CVantoroDlg::CompareSelectedRows() {
  const std::vector<std::uint32_t> records = SelectedRecords();
  if (records.size() < 2) return false;
  // Every row with both files is compared; the others are listed at the
  // report's end with why.
  std::vector<LinePair> pairs;
  std::vector<LineLeftOut> left_out;
  for (const std::uint32_t r : records) {
    const Row& row = rows_.rows[r];
    // A side counts only if the row shows it and its file is present.
    const bool left = Shown(row, true) && row.left.present;
    const bool right = Shown(row, false) && row.right.present;
    if (left && right) {
      pairs.push_back(LinePair{
          std::string(rows_.Name(row)),
          row.right_name_length != 0 ? std::string(rows_.SideName(row, false)) : std::string()});
    } else {
      // Left wins over right when classifying: a row with neither side gets "on neither side".
      const char* why = left ? "on the left only" : right ? "on the right only" : "on neither side";
      left_out.push_back(LineLeftOut{std::string(rows_.Name(row)), why});
    }
  }
  // Returns true so the single-row compare does not run after this message.
  if (pairs.empty()) {
    Tell(QStringLiteral("None of the %1 rows selected has a file on both sides to compare.")
             .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(records.size()))));
    return true;
  }
  struct Outcome {
    StatusWord status = kOk;
    std::string report;
  };
  auto outcome = std::make_shared<Outcome>();
  (void)StartWork(
      QStringLiteral("Comparing"), static_cast<std::uint32_t>(pairs.size()), 0,
      [this, outcome, pairs = std::move(pairs), left_out = std::move(left_out), left = left_folder_,
       right = right_folder_] {
        // The listener feeds the comparer's progress over the pairs.size() steps announced to
        // StartWork.
        const PassListener listener = WorkListener();
        outcome->status = CompareLinesReport(Bytes(left), Bytes(right), pairs, left_out, &listener,
                                             &outcome->report);
      },
      [this, outcome] { ShowReport(outcome->status, outcome->report); });
  return true;
}

// kIdDeleteLeft deletes on the left; any other id deletes on the right. Tree mode and multi-row
// selections are handed off. A single row is deleted as journaled work, with its file's size as
// the byte count, or 0 when the file is absent.
void CVantoroDlg::OnDelete(int id) {
  const bool left = id == kIdDeleteLeft;
  if (whole_tree_) {
    TreeDelete(left);
    return;
  }
  if (DeleteSelectedRows(left, /*always_ask=*/false)) return;
  const int row = SelectedRow(left ? left_list_ : right_list_);
  if (row < 0 || static_cast<std::uint32_t>(row) >= rows_.Count()) return;  // nothing to delete
  // The byte count is read here, before the worker changes the record.
  const FileState& file = left ? rows_.rows[row].left : rows_.rows[row].right;
  auto done = std::make_shared<LineAction>();
  (void)StartJournaledWork(
      ActionKind::kDelete,
      "Delete " +
          SubFolderPath(left ? left_folder_ : right_folder_, std::string(rows_.SideName(row, left))),
      QStringLiteral("Deleting"), 1, file.present ? file.size : 0,
      [this, done, left, row, name = std::string(rows_.SideName(row, left)),
       input = InputForWork(left, !left)]() mutable {
        // The step carries the side's own name, which can differ from the row's name when a name
        // rule paired them.
        runner_->worker().SetStep(0, name);
        input.SweepLeftovers();
        const AreaScope area;
        *done = DeleteLineFile(Bytes(input.left), Bytes(input.right), &rows_,
                               static_cast<std::uint32_t>(row), left);
      },
      [this, done, left, name = std::string(rows_.SideName(row, left))] {
        // The list box moved its selection to the next row when the line was
        // replaced: a second press must never delete a file nobody chose.
        if (done->acted || done->stale) ClearSelections();
        (void)ReportProblem(done->problem);  // the boxes and the status line read it
        const QString path = ExactText(SubFolderPath(left ? left_folder_ : right_folder_, name));
        // An action with no backup means there was no file left to delete, hence "gone already".
        if (done->acted && done->problem.ok()) {
          Tell(done->backup.empty() ? QStringLiteral("%1 was gone already.").arg(path)
                                    : QStringLiteral("Deleted %1; it is saved as %2.")
                                          .arg(path, ExactText(done->backup)));
        } else if (!done->problem.ok()) {
          Tell(QStringLiteral("Not deleted: ") + ShownLog());
        }
        ShowCounts();
        ShowActionResult(done->status());
      },
      QStringLiteral("its backup"));
}

// Pairs the work's two folder paths with the window's own row records. The pass reads and updates
// rows_ directly.
PassRows CVantoroDlg::PassOverRows(const WorkInput& input) {
  return PassRows{Bytes(input.left), Bytes(input.right), &rows_};
}

// In the whole tree, each folder's files are added under a prefix of its path plus "/". The root
// folder, whose path is empty, gets no prefix. Example: folder "a/b" turns file "x" into "a/b/x".
// Otherwise the flat rows are added as they are.
PassPreview CVantoroDlg::PreviewOf(const PassEntry& pass) const {
  PassPreview preview;
  if (whole_tree_) {
    for (const TreeFolder& folder : tree_.folders) {
      AddToPreview(pass, folder.files, folder.path.empty() ? std::string() : folder.path + "/",
                   &preview);
    }
  } else {
    AddToPreview(pass, rows_, {}, &preview);
  }
  return preview;
}

// Builds the "N Files. Continue?" box. Passes that copy toward the left read from the right
// folder, and all others from the left. An export has no destination, so it shows no backup
// folder. The optional counted text is added under the preview. Returns the user's yes.
bool CVantoroDlg::AskToContinue(std::uint32_t count, const PassEntry& pass,
                                const PassPreview& preview, const QString& counted) {
  const AreaScope area;
  const StrDesc question = FormatText(kQuestionLimit, "%s Files. Continue?", {WholeToText(count)});
  const bool right_to_left =
      pass.kind == PassKind::kAllFilesLeft || pass.kind == PassKind::kRestoreEquals;
  const std::string& from = right_to_left ? right_folder_ : left_folder_;
  const std::string to = pass.exports ? std::string() : right_to_left ? left_folder_ : right_folder_;
  // Where today's backups of the destination's files go (in a tree, a
  // dated folder for each folder below it).
  std::string backups;
  if (!to.empty()) {
    // The backup folder is found by asking BackupPath where a sample file "-" in the destination
    // would go, and taking that path's parent. A null result leaves backups empty, so no backup
    // line is shown.
    const StrDesc sample = BackupPath(Bytes(to + "/-"));
    if (sample.ptr != nullptr) backups = ParentFolder(std::string(sample.ptr, sample.len));
    if (whole_tree_ && !backups.empty()) backups += " (and beside it for the folders below)";
  }
  std::string informative = PreviewText(pass, preview, from, to, backups);
  if (!counted.isEmpty()) informative += "\n" + counted.toStdString();
  // Every row in the details, up to a number a box can hold.
  constexpr std::size_t kMostLines = 20000;
  std::vector<std::string> details(
      preview.lines.begin(),
      preview.lines.begin() + static_cast<std::ptrdiff_t>(std::min(preview.lines.size(), kMostLines)));
  if (preview.lines.size() > kMostLines) {
    details.push_back("... and " + std::to_string(preview.lines.size() - kMostLines) + " more rows");
  }
  return AskYesNo(question, informative, details);
}

void CVantoroDlg::ShowPassSummary(const PassOutcome& outcome) {
  const AreaScope area;
  // The summary may end with a file's "name: reason": its control characters
  // made visible, its own line breaks kept. Every file not copied is in the
  // box's details, one a line.
  const StrDesc summary = ShownLines(PassSummary(outcome));
  // No box at all when the summary comes out empty.
  if (summary.ptr != nullptr && summary.len != 0) {
    std::vector<std::string> details;
    // With a single failure the details stay empty. Only two or more failures are listed there,
    // one per line.
    if (outcome.failures.size() > 1) {
      for (const Problem& f : outcome.failures) details.push_back(ProblemLine(f));
    }
    (void)ShowMessageBox(summary, EmptyDesc(), kBoxWarning, details);
  }
}

namespace {

// The pass a menu command runs.
const PassEntry& PassOfCommand(int id) {
  // Any id that is not one of the first four, kIdExportNotEquals included, maps to the
  // export-not-equals pass.
  switch (id) {
    case kIdAllFilesRight:
      return PassOf(PassKind::kAllFilesRight);
    case kIdAllFilesLeft:
      return PassOf(PassKind::kAllFilesLeft);
    case kIdRestoreEquals:
      return PassOf(PassKind::kRestoreEquals);
    case kIdExportEquals:
      return PassOf(PassKind::kExportEquals);
    default:
      return PassOf(PassKind::kExportNotEquals);
  }
}

}  // namespace

// Counts first, then asks, then copies through CopyPass. An "All Files" count runs here on the
// window's thread. A restore's count runs on the worker, and its completion asks only if the count
// was not cancelled. The lambdas keep a reference to the entry PassOf returned, so that entry must
// outlive the work.
void CVantoroDlg::OnBulk(int id) {
  const PassEntry& pass = PassOfCommand(id);
  // The count of "All Files" reads only the markers: at once, here. A
  // restore's count compares bytes: it runs on the worker.
  if (pass.kind != PassKind::kRestoreEquals) {
    PassOutcome counted{};
    const WorkInput input = InputForWork(false, false);
    // A null tree makes the pass run over the flat rows.
    TreeScan* tree = whole_tree_ ? &tree_ : nullptr;
    (void)RunPassOver(pass, /*count_only=*/true, EmptyDesc(), input, tree, nullptr, &counted);
    // The preview is shared, so CopyPass's completion can still read its skipped counts for the
    // status line.
    auto preview = std::make_shared<const PassPreview>(PreviewOf(pass));
    if (AskToContinue(counted.selected, pass, *preview)) {
      CopyPass(pass, counted.selected, counted.bytes, preview);
    }
    return;
  }
  auto counted = std::make_shared<PassOutcome>();
  (void)StartWork(
      QStringLiteral("Counting"), 0, 0,
      [this, counted, &pass, input = InputForWork(false, false), tree = TreeForWork()] {
        (void)RunPassOver(pass, /*count_only=*/true, EmptyDesc(), input, tree.get(), nullptr,
                          counted.get());
      },
      [this, counted, &pass] {
        // Either cancellation path ends here without asking.
        if (counted->cancelled || runner_->worker().Cancelled()) return;
        auto preview = std::make_shared<const PassPreview>(PreviewOf(pass));
        if (!AskToContinue(counted->selected, pass, *preview,
                           QStringLiteral("%1 of them have equal bytes.")
                               .arg(QLocale(QLocale::English)
                                        .toString(static_cast<qulonglong>(counted->selected))))) {
          return;
        }
        CopyPass(pass, counted->selected, counted->bytes, preview);
      });
}

// Example: 3 copied, 1 failed, and skipped counts {2, 5} give "T: 3 copied, 1 not copied, 7 left
// as they were." for a pass titled T. A cancel appends the unreached count, and a backup appends
// its folder.
void CVantoroDlg::TellPass(const QString& command, const PassOutcome& outcome,
                           const PassPreview* preview) {
  const QLocale english(QLocale::English);
  QString text =
      QStringLiteral("%1: %2 copied, %3 not copied")
          .arg(command, english.toString(outcome.copied), english.toString(outcome.failed));
  if (preview != nullptr) {
    // What the pass left, as its question said it would.
    std::uint64_t left = 0;
    // The skipped counts from the preview are summed as they stand: none are re-counted after the
    // pass.
    for (const std::uint64_t n : preview->skipped) left += n;
    if (left != 0) {
      text += QStringLiteral(", %1 left as they were").arg(english.toString(static_cast<qulonglong>(left)));
    }
  }
  if (outcome.cancelled) {
    text +=
        QStringLiteral(", %1 not reached (cancelled)").arg(english.toString(outcome.not_reached));
  }
  if (!outcome.last_backup.empty()) {
    text += QStringLiteral("; the files it replaced are saved in ") +
            ExactText(ParentFolder(outcome.last_backup));
  }
  Tell(text + QLatin1Char('.'));
}

// The tree copy from TreeForWork is shared between the worker, which updates it, and the
// completion. The completion moves it back into the window before UpdateData redraws. The n steps
// and the byte total come from the count the user agreed to.
void CVantoroDlg::CopyPass(const PassEntry& pass, std::uint32_t n, std::uint64_t bytes,
                           std::shared_ptr<const PassPreview> preview) {
  auto outcome = std::make_shared<PassOutcome>();
  const std::shared_ptr<TreeScan> tree = TreeForWork();
  (void)StartJournaledWork(
      pass.journal_kind, PassWords(pass, left_folder_, right_folder_), QStringLiteral("Copying"),
      n, bytes,
      [this, outcome, &pass, input = InputForWork(true, true), tree]() mutable {
        input.SweepLeftovers();
        const PassListener listener = WorkListener();
        (void)RunPassOver(pass, /*count_only=*/false, EmptyDesc(), input, tree.get(), &listener,
                          outcome.get());
      },
      [this, outcome, &pass, tree, preview] {
        // Cleared before the redraw, so no selection points at a row the pass replaced.
        ClearSelections();
        if (tree != nullptr) TakeTree(std::move(*tree));
        UpdateData(false);
        TellPass(QString::fromUtf8(pass.title), *outcome, preview.get());
        ShowCounts();
        ShowPassSummary(*outcome);
      },
      QStringLiteral("backups included"));
}

// Always counts on the worker, because an export compares files. A count equal to kExportFailed
// means a file could not be compared. In that case the last failure is reported and a
// file-not-found box shown, without asking anything. Otherwise the user is asked, and ExportPass
// chooses the target.
void CVantoroDlg::OnExport(int id) {
  const PassEntry& pass = PassOfCommand(id);
  struct Count {
    std::uint32_t n = 0;
    PassOutcome outcome;
  };
  auto counted = std::make_shared<Count>();
  (void)StartWork(
      QStringLiteral("Comparing"), 0, 0,
      [this, counted, &pass, input = InputForWork(false, false), tree = TreeForWork()] {
        counted->n = RunPassOver(pass, /*count_only=*/true, EmptyDesc(), input, tree.get(),
                                 nullptr, &counted->outcome);
      },
      [this, counted, &pass] {
        if (counted->outcome.cancelled || runner_->worker().Cancelled()) return;
        if (counted->n == kExportFailed) {
          // The file the count could not compare, named in the box.
          if (!counted->outcome.failures.empty()) {
            (void)ReportProblem(counted->outcome.failures.back());
          }
          ShowErrorBox(kErrFileNotFound);
          return;
        }
        if (!AskToContinue(counted->n, pass, PreviewOf(pass),
                           QStringLiteral("%1 of them will be exported.")
                               .arg(QLocale(QLocale::English)
                                        .toString(static_cast<qulonglong>(counted->n))))) {
          return;
        }
        ExportPass(pass, counted->n, counted->outcome.bytes);
      });
}

// The user picks the target folder, starting from the left folder. Leftovers in that target are
// cleared on the worker before the pass writes there. The completion takes back the tree copy and
// refreshes the rows when the export could have written into a compared folder.
void CVantoroDlg::ExportPass(const PassEntry& pass, std::uint32_t n, std::uint64_t bytes) {
  std::string target;
  {
    const AreaScope area;
    const StrDesc chosen = ChooseFolder(Bytes(left_folder_), EmptyDesc());
    // A null or empty choice means the dialog was cancelled: nothing is exported.
    if (chosen.ptr == nullptr || chosen.len == 0) return;
    target.assign(chosen.ptr, chosen.len);
  }
  // Only the exact left folder is refused here. A folder inside either side is allowed, and
  // handled by the Refresh below.
  if (SameFolder(Bytes(target), Bytes(left_folder_))) {
    // Every file would be copied onto itself.
    const AreaScope area;
    const StrDesc parts[] = {Lit("The folder "), ShownName(Bytes(target)),
                             Lit(" is the left folder itself; nothing was exported.")};
    (void)ShowMessageBox(ConcatParts(parts, 3), EmptyDesc(), kBoxWarning);
    return;
  }
  auto outcome = std::make_shared<PassOutcome>();
  const std::shared_ptr<TreeScan> tree = TreeForWork();
  (void)StartJournaledWork(
      pass.journal_kind, PassWords(pass, left_folder_, target), QStringLiteral("Exporting"), n,
      bytes,
      [this, outcome, &pass, target, input = InputForWork(false, false), tree] {
        (void)RemoveProvenLeftovers(target, nullptr);
        const PassListener listener = WorkListener();
        (void)RunPassOver(pass, /*count_only=*/false, Bytes(target), input, tree.get(), &listener,
                          outcome.get());
      },
      [this, outcome, &pass, target, tree] {
        if (tree != nullptr) TakeTree(std::move(*tree));
        // Into the right folder (or an adapted-copy folder below either
        // side): the rows show the files it put there, the counts follow.
        const FolderOverlap right = OverlapOf(Bytes(target), Bytes(right_folder_));
        // kLeftInsideRight is used with the target as its first folder: the target is inside the
        // right folder, or inside the left one.
        if (right == FolderOverlap::kSame || right == FolderOverlap::kLeftInsideRight ||
            OverlapOf(Bytes(target), Bytes(left_folder_)) == FolderOverlap::kLeftInsideRight) {
          Refresh();
        }
        ShowCounts();
        TellPass(QString::fromUtf8(pass.title) + QStringLiteral(" to ") + ExactText(target),
                 *outcome);
        ShowPassSummary(*outcome);
      },
      QStringLiteral("comparisons included"));
}
