// The main window's work off its thread: starting it (journaled or not),
// taking back what it hands back, its end, Undo and Redo, the backups
// window, and the input each piece of work takes by value.
#include "app/vantoro_dlg.h"

#include <algorithm>
#include <iterator>

#include "actions/bulk_passes.h"
#include "actions/folders.h"
#include "actions/undo.h"
#include "app/backups_window.h"
#include "app/display_text.h"
#include "app/dialog_parts.h"
#include "app/warning_box.h"
#include "platform/ui/prompt_service.h"
#include "runtime/core/thread_runtime.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/shown_names.h"

using namespace dialog_parts;

void CVantoroDlg::reject() {
  if (!runner_->Running()) {
    CDialog::reject();
    return;
  }
  close_when_done_ = true;
  runner_->Cancel();
}

bool CVantoroDlg::StartWork(const QString& verb, std::uint32_t files, std::uint64_t bytes,
                            std::function<void()> body, std::function<void()> done,
                            const QString& bytes_note) {
  rows_.hand_back = [](void* self, std::uint32_t index, const Row& row) {
    auto* d = static_cast<CVantoroDlg*>(self);
    const std::lock_guard<std::mutex> hold(d->handed_lock_);
    d->handed_.emplace_back(index, row);
  };
  rows_.hand_back_context = this;
  runner_->SetTick([this] { TakeHandedRows(); });
  const bool started = runner_->Start(
      verb, files, bytes, bytes_note, std::move(body),
      [this](StatusWord status, const std::string& log) { WorkFinished(status, log); });
  if (!started) {
    rows_.hand_back = nullptr;
    ShowErrorBox(kErrOutOfMemory);
    return false;
  }
  work_done_ = std::move(done);
  EnableCommands(false, {kIdAbout, kIdExit, kIdLegend});
  return true;
}

void CVantoroDlg::TakeHandedRows() {
  std::vector<std::pair<std::uint32_t, Row>> rows;
  {
    const std::lock_guard<std::mutex> hold(handed_lock_);
    rows.swap(handed_);
  }
  for (const auto& [index, row] : rows) {
    if (index >= rows_.Count()) continue;
    rows_.rows[index] = row;
    ShowReplacedRow(index);
  }
}

void CVantoroDlg::WorkFinished(StatusWord runtime_status, const std::string& detail_log) {
  rows_.hand_back = nullptr;
  const bool listed_pair = listing_;
  listing_ = false;
  EnableCommands(true, {});
  GuardPairCommands();
  GuardFarPair();
  std::function<void()> done = std::move(work_done_);
  work_done_ = nullptr;
  AdoptDetailLog(detail_log);
  if (close_when_done_) {
    // The window was closed: the work stopped with every file whole, and
    // the window goes without a word.
    close_when_done_ = false;
    next_pair_.reset();
    CDialog::reject();
    return;
  }
  if (runtime_status != kOk) {
    // The work never ran: a pair it was to list gives way to the one before.
    if (listed_pair) BringBackPairBefore();
    ShowErrorBox(runtime_status);
  } else if (done) {
    done();
  }
  // A tree not listed whole keeps its commands off after any later work too.
  GuardTreeNotWhole();
  // A pair shown while the work ran is listed now (unless the end started
  // more work: then once that has ended).
  if (next_pair_ && !runner_->Running()) {
    NextPair next = std::move(*next_pair_);
    next_pair_.reset();
    ShowPair(std::move(next.left), std::move(next.right), next.again, std::move(next.then));
  }
}

void CVantoroDlg::ShowActionResult(StatusWord status) {
  if (status == kOk) return;
  if (status != kErrUserCanceled) {
    ShowErrorBox(status);
    return;
  }
  // Cancelled by the user: the box says which file is as it was (the
  // error box would give only the status's name for a code this low).
  const AreaMark mark = MarkArea();
  (void)ShowMessageBox(ShownLines(GetVariable(kGroupMessages, kItemDetailLog)), EmptyDesc(),
                       kBoxInfo);
  (void)DeleteVariable(kGroupMessages, kItemDetailLog);
  ReleaseArea(mark);
}

std::string CVantoroDlg::StartFolderBytes() const {
  const StrDesc start = GetVariable(kGroupSettings, kItemStartFolder);
  return start.ptr != nullptr ? std::string(start.ptr, start.len) : std::string();
}

bool CVantoroDlg::StartJournaledWork(ActionKind kind, const std::string& what, const QString& verb,
                                     std::uint32_t files, std::uint64_t bytes,
                                     std::function<void()> body, std::function<void()> done,
                                     const QString& bytes_note) {
  // An action Undo would not know is run only when the user says so.
  const std::string folder = StartFolderBytes();
  std::string trouble;
  const bool journaled = JournalCanRecord(folder, &trouble);
  if (!journaled) {
    const AreaMark mark = MarkArea();
    const std::string question =
        "Undo will not know this action. Go on?\n\nThe journal cannot record it: " + trouble;
    const bool yes = AskYesNo(ViewOf(question));
    ReleaseArea(mark);
    if (!yes) return false;
  }
  auto problem = std::make_shared<std::string>();
  auto notice = std::make_shared<std::string>();
  auto ran = std::make_shared<bool>(true);
  auto upkeep = std::make_shared<QStringList>();
  return StartWork(
      verb, files, bytes,
      [folder, kind, what, body = std::move(body), problem, notice, ran, journaled, trouble,
       upkeep] {
        *ran = RunJournaled(folder, kind, what, body, problem.get(),
                            JournalChoice{journaled, notice.get(), !journaled});
        if (!journaled) *problem = trouble;
        if (!*ran) return;
        // The backups' keep policy, and a word when the tree grows large,
        // after each action, on the same worker (never beside the next one).
        if (const QString removed = ApplyBackupPolicy(folder); !removed.isEmpty()) {
          *upkeep << removed;
        }
        if (const QString hint = BackupTreeHint(BackupTreeBytes(folder)); !hint.isEmpty()) {
          *upkeep << hint;
        }
      },
      [this, done = std::move(done), problem, notice, ran, upkeep] {
        if (!*ran) {
          Tell(QStringLiteral("Nothing was done: the journal cannot record the action (") +
               ExactText(*problem) + QStringLiteral(")."));
          return;
        }
        done();
        if (!problem->empty()) {
          Tell(StatusText() + QStringLiteral(" (Not in the journal, so Undo will not know it: ") +
               ExactText(*problem) + QStringLiteral(")"));
        }
        if (!notice->empty()) Tell(StatusText() + QStringLiteral(" (") + ExactText(*notice) + QStringLiteral(")"));
        for (const QString& line : *upkeep) Tell(StatusText() + QStringLiteral(" ") + line);
      },
      bytes_note);
}

void CVantoroDlg::OnUndo(int) { UndoOrRedo(false); }

void CVantoroDlg::OnRedo(int) { UndoOrRedo(true); }

void CVantoroDlg::UndoOrRedo(bool redo) {
  auto outcome = std::make_shared<UndoOutcome>();
  auto trouble = std::make_shared<std::string>();
  (void)StartWork(
      redo ? QStringLiteral("Redoing") : QStringLiteral("Undoing"), 0, 0,
      [folder = StartFolderBytes(), redo, outcome, trouble] {
        Journal journal;
        if (!journal.Open(folder)) {
          *trouble = journal.error();
          return;
        }
        *outcome = UndoLast(&journal, redo);
      },
      [this, redo, outcome, trouble] {
        if (!trouble->empty()) {
          const QString text = QStringLiteral("The journal cannot be read: ") + ExactText(*trouble);
          Tell(text);
          (void)ShowMessageBox(Bytes(text.toStdString()), EmptyDesc(), kBoxWarning);
          return;
        }
        if (outcome->action == 0) {
          if (!outcome->journal_problem.empty()) {
            const QString text = QStringLiteral("The journal cannot be read: ") +
                                 ExactText(outcome->journal_problem);
            Tell(text);
            (void)ShowMessageBox(Bytes(text.toStdString()), EmptyDesc(), kBoxWarning);
            return;
          }
          Tell(redo ? QStringLiteral("Nothing to redo.") : QStringLiteral("Nothing to undo."));
          return;
        }
        // The pair shown anew (the files it put back are rows again), then
        // what was done said.
        const auto tell = [this, redo, outcome](bool listed) {
          QString text = (redo ? QStringLiteral("Redone: ") : QStringLiteral("Undone: ")) +
                         ExactText(outcome->what) +
                         QStringLiteral(" (%1 put back").arg(outcome->put_back) +
                         (outcome->left_alone.empty()
                              ? QStringLiteral(")")
                              : QStringLiteral(", %1 left alone)").arg(outcome->left_alone.size()));
          if (outcome->interrupted) {
            text += QStringLiteral(
                ". The action had been cut short: only the files it changed were put back.");
          }
          if (outcome->resumed) {
            text += QStringLiteral(" (This finished an undo that had been cut short.)");
          }
          // A listing cancelled after it is said too: the rows are as they were.
          Tell(listed ? text : text + QLatin1Char(' ') + StatusText());
          if (!outcome->left_alone.empty() || !outcome->journal_problem.empty()) {
            std::vector<std::string> details = outcome->left_alone;
            if (!outcome->journal_problem.empty()) {
              details.push_back("the journal: " + outcome->journal_problem);
            }
            ShowWarningWithLines(text, details);
          }
        };
        if (!left_folder_.empty() || !right_folder_.empty()) {
          RefreshThen(tell);
        } else {
          tell(true);
        }
      });
}

void CVantoroDlg::OnBackups(int) {
  BackupsWindow window(this, StartFolderBytes());
  window.exec();
  // Restores may have changed the pair's files.
  if (window.Restored() && (!left_folder_.empty() || !right_folder_.empty())) Refresh();
}

PassListener CVantoroDlg::WorkListener() {
  const auto step = [](void* worker, std::uint32_t done, std::string_view name) {
    static_cast<Worker*>(worker)->SetStep(done, name);
    return true;
  };
  return PassListener{&runner_->worker(), step, nullptr, step};
}

void CVantoroDlg::SettleCutShortActions() {
  // What a killed program (this one, or vantoro-compare) left half done is
  // finished or rolled back at the start, before any action: opening the
  // journal does it. No journal yet: nothing was ever cut short.
  const std::string folder = StartFolderBytes();
  if (!Journal::ExistsIn(folder)) return;
  Journal journal;
  if (!journal.Open(folder)) {
    AddToStatus(QStringLiteral(" (The journal cannot be opened: ") + ExactText(journal.error()) +
                QStringLiteral(")"));
    return;
  }
  if (const std::string notice = JournalNotice(journal); !notice.empty()) {
    AddToStatus(QStringLiteral(" (") + ExactText(notice) + QStringLiteral(")"));
  }
}

CVantoroDlg::WorkInput CVantoroDlg::InputForWork(bool left_leftovers, bool right_leftovers) {
  WorkInput input;
  input.left = left_folder_;
  input.right = right_folder_;
  // The leftovers go with the work that sweeps them: the window forgets them.
  for (int side = 0; side < 2; ++side) {
    if (side == 0 ? left_leftovers : right_leftovers) {
      input.leftovers[side] = std::move(leftovers_[side]);
      leftovers_[side].clear();
    }
  }
  return input;
}

void CVantoroDlg::WorkInput::SweepLeftovers() {
  for (int side = 0; side < 2; ++side) {
    if (!leftovers[side].empty()) {
      (void)RemoveProvenLeftovers(side == 0 ? left : right, &leftovers[side]);
    }
  }
}
