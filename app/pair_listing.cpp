// The main window's listing of a pair: the pair taken at once, both folders
// listed and looked at on the worker (a folder of a million files never
// holds up the window), and, back on the window's thread, the rows taken
// and what they came to said; a cancelled listing leaves the rows shown
// before and brings their folders back.
#include <QLocale>
#include <QScrollBar>
#include <QTreeView>

#include "actions/bulk_passes.h"
#include "actions/content_cache.h"
#include "actions/folders.h"
#include "app/dialog_parts.h"
#include "app/display_text.h"
#include "app/row_view.h"
#include "app/vantoro_dlg.h"
#include "compare/remote_listing.h"
#include "compare/view_rows.h"
#include "platform/ui/prompt_service.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/shown_names.h"
#include "runtime/text/strings.h"

using namespace dialog_parts;

namespace {

QString RowCount(std::uint32_t rows) {
  return QLocale(QLocale::English).toString(static_cast<qulonglong>(rows));
}

}  // namespace

// Showing a pair runs in steps: the pair taken (its folders and their
// display text), both folders listed on the worker into rows of the work's
// own, then, on this thread, the rows taken, what the listing came to said,
// and the counts and the selected row shown anew. The strings any step
// leaves on the area go when the step ends, however it ends.
void CVantoroDlg::FillViews(StrDesc left_folder, StrDesc right_folder) {
  ShowPair(std::string(left_folder.ptr, left_folder.len),
           std::string(right_folder.ptr, right_folder.len), /*again=*/false, {});
}

bool CVantoroDlg::ShowsPairAlready(StrDesc left_folder, StrDesc right_folder) const {
  return filled_ && SameText(left_folder, Bytes(left_folder_)) &&
         SameText(right_folder, Bytes(right_folder_));
}

QString CVantoroDlg::ListingCancelledText() {
  return QStringLiteral("Listing cancelled: the rows shown are as they were.");
}

void CVantoroDlg::ShowPair(std::string left, std::string right, bool again, AfterListing then) {
  const AreaScope area;
  UpdateData(false);
  if (runner_->Running()) {
    // Only code gets here (the commands that choose a pair are off while
    // work runs): the latest pair is the one wanted.
    if (listing_ && !again && left == left_folder_ && right == right_folder_) return;
    next_pair_ = NextPair{std::move(left), std::move(right), again, std::move(then)};
    if (listing_) runner_->Cancel();
    return;
  }
  if (!again && ShowsPairAlready(Bytes(left), Bytes(right))) return;
  TakePair(left, right);
  auto listing = std::make_shared<PairListing>();
  // A far folder's link is opened on the worker (it can take seconds), after
  // the links of the pair shown before are ended there.
  listing->ended = std::move(far_pair_);
  listing_ = true;
  tells_before_listing_ = tells_;
  const bool started = StartWork(
      QStringLiteral("Listing"), 0, 0,
      [listing, left, right, contents = compare_contents_, start = StartFolderBytes(),
       commands = far_commands_] {
        if (!OpenFarSides(commands, left, right, listing.get())) return;
        ListPairOnWorker(left, right, listing.get());
        if (listing->far) {
          // A far listing that failed says why, in ssh's words when it ended.
          const ListOutcome outcomes[2] = {listing->pass.left_outcome,
                                           listing->pass.right_outcome};
          for (int i = 0; i < 2; ++i) {
            FarSide* far = listing->far->side[i].get();
            if (far == nullptr || outcomes[i] != ListOutcome::kUnreadable) continue;
            listing->far_trouble = std::string("The ") + (i == 0 ? "left" : "right") +
                                   " folder " + far->folder.text +
                                   " cannot be listed: " + FarSideTrouble(far) +
                                   ". Nothing is compared.";
          }
          return;  // nothing of a far pair's bytes is read here
        }
        if (contents) {
          listing->contents = true;
          CompareContentsWithCache(start, left, right, &listing->rows, &listing->compared);
        }
      },
      [this, listing, again, then] { ListingEnded(listing.get(), again, then); });
  if (!started) {
    far_pair_ = std::move(listing->ended);
    listing_ = false;
    BringBackPairBefore();
    if (then) then(false);
  }
}

void CVantoroDlg::ListPairOnWorker(const std::string& left, const std::string& right,
                                   PairListing* out) {
  const AreaScope area;
  out->pass = FillRowSet(Bytes(left), Bytes(right), &out->rows);
  // Looked at after the listing, as the window says it: a folder that is
  // not there, and one folder on both sides or one inside the other.
  // A far folder is one when it was listed (its trouble is said otherwise),
  // and lies apart from any local folder.
  const bool far[2] = {RemoteFolderOf(left) != nullptr, RemoteFolderOf(right) != nullptr};
  out->is_folder[0] = left.empty() || far[0] || IsFolderPath(left);
  out->is_folder[1] = right.empty() || far[1] || IsFolderPath(right);
  if ((!left.empty() || !right.empty()) && !far[0] && !far[1]) {
    out->overlap = OverlapOf(Bytes(left), Bytes(right));
  }
}

void CVantoroDlg::TakePair(const std::string& left, const std::string& right) {
  before_listing_ = ShownPair{left_folder_, right_folder_, left_path_, right_path_, filled_};
  left_folder_ = left;
  right_folder_ = right;
  left_path_ = ShownText(Bytes(left_folder_));
  right_path_ = ShownText(Bytes(right_folder_));
  filled_ = false;
  UpdateData(false);
}

void CVantoroDlg::BringBackPairBefore() {
  left_folder_ = std::move(before_listing_.left);
  right_folder_ = std::move(before_listing_.right);
  left_path_ = before_listing_.left_path;
  right_path_ = before_listing_.right_path;
  filled_ = before_listing_.filled;
  before_listing_ = ShownPair{};
  UpdateData(false);
}

void CVantoroDlg::ListingEnded(PairListing* listing, bool again, const AfterListing& then) {
  const AreaScope area;
  // A line said while the listing ran (by the command that asked for it,
  // after asking) stays the last one, as when the listing ran before it.
  const bool said = tells_ != tells_before_listing_;
  const QString said_text = StatusText();
  const bool cancelled = runner_->worker().Cancelled();
  // The links opened are kept even when cancelled: the next listing ends them.
  far_pair_ = std::move(listing->far);
  if (cancelled) {
    BringBackPairBefore();
    Tell(said ? said_text + QLatin1Char(' ') + ListingCancelledText() : ListingCancelledText());
  } else {
    const PlaceInRows place = again ? Place() : PlaceInRows{};
    filling_ = true;  // no selection change is the user's
    TakeListedRows(listing);
    filling_ = false;
    filled_ = true;
    // The new pair counts as apart until it is looked at.
    overlap_ = FolderOverlap::kApart;
    GuardPairCommands();
    GuardFarPair();
    if (!listing->far_trouble.empty()) {
      // No row may claim a file is on one side only: none is shown.
      DropRows();
      Tell(QString::fromStdString(listing->far_trouble));
      ShowCounts();
      ShowRowDetails();
    } else if (!TellListingRefused(listing->pass)) {
      TellFillOutcome(*listing);
      ShowCounts();
      ShowRowDetails();
      if (listing->contents) TellContentsCompared(listing->compared);
      TellFormTwins(rows_.form_twins);
      if (ShowsFarSide() && (whole_tree_ || compare_contents_)) {
        Tell(StatusText() + QStringLiteral(" %1 is not available for a folder over SSH yet: "
                                           "the folders' own rows are shown.")
                                .arg(whole_tree_ ? QStringLiteral("The whole tree")
                                                 : QStringLiteral("Compare Contents")));
      } else if (whole_tree_) {
        ScanTree();
      }
    }
    if (again) {
      GoBackTo(place);
      // A folder's trouble, or a pair that overlaps, stays said.
      if (!said && overlap_ == FolderOverlap::kApart &&
          !StatusText().startsWith(QStringLiteral("The "))) {
        Tell(QStringLiteral("Listed again: %1 rows").arg(RowCount(rows_.Count())));
      }
    }
    if (said) Tell(said_text);
  }
  if (!added_.isEmpty()) {
    Tell(StatusText() + added_);
    added_.clear();
  }
  if (then) then(!cancelled);
}

void CVantoroDlg::TakeListedRows(PairListing* listing) {
  model_->Reset(true);
  rows_.rows = std::move(listing->rows.rows);
  rows_.names = std::move(listing->rows.names);
  rows_.folder_id[0] = listing->rows.folder_id[0];
  rows_.folder_id[1] = listing->rows.folder_id[1];
  rows_.form_twins = listing->rows.form_twins;
  model_->Reset(false);
  // The killed copies' files found there wait for the first action in each folder.
  leftovers_[0] = std::move(listing->pass.leftovers[0]);
  leftovers_[1] = std::move(listing->pass.leftovers[1]);
}

CVantoroDlg::PlaceInRows CVantoroDlg::Place() const {
  const int selected = SelectedRow(left_list_);
  return PlaceInRows{selected >= 0 ? std::string(rows_.Name(selected)) : std::string(),
                     left_list_->verticalScrollBar()->value()};
}

void CVantoroDlg::GoBackTo(const PlaceInRows& place) {
  if (!place.name.empty()) {
    for (std::uint32_t i = 0; i < rows_.Count(); ++i) {
      if (rows_.Name(i) != place.name) continue;
      const int row = model_->RowOf(i);
      if (row < 0) break;
      // The same row as before: no choice of the user's (the Goto entry stays).
      filling_ = true;
      for (QTreeView* list : {left_list_, right_list_}) {
        list->setCurrentIndex(model_->index(row, SideColumn(list)));
      }
      filling_ = false;
      break;
    }
  }
  left_list_->verticalScrollBar()->setValue(place.scrolled);
  ShowRowDetails();
}

void CVantoroDlg::DropRows() {
  // Choosing the pair again (or F5) lists it anew.
  filled_ = false;
  filling_ = true;
  ClearRows();
  filling_ = false;
}

bool CVantoroDlg::TellListingRefused(const RowPass& pass) {
  for (int side = 0; side < 2; ++side) {
    if (!ListingRefused(side == 0 ? pass.left_outcome : pass.right_outcome)) continue;
    // Never show such a folder as empty: no row may claim a file is on one side only.
    DropRows();
    const std::string& folder = side == 0 ? left_folder_ : right_folder_;
    const StrDesc parts[] = {Lit("The folder "), ShownName(Bytes(folder)),
                             Lit(" cannot be compared: the memory to list its files could not "
                                 "be had.")};
    const AreaScope area;
    const StrDesc text = ConcatParts(parts, 3);
    Tell(DisplayText(text));
    ShowCounts();
    ShowRowDetails();
    (void)ShowMessageBox(text, EmptyDesc(), kBoxWarning);
    return true;
  }
  return false;
}

void CVantoroDlg::TellFillOutcome(const PairListing& listing) {
  const RowPass& pass = listing.pass;
  if (pass.status != kOk) {
    // The rows stopped early: a partial view would pass for the whole one,
    // so none is shown.
    DropRows();
    TellPartialListing(pass.status);
    return;
  }
  TellUnreadFolders(pass);
  if (TellFolderTrouble(listing)) {
    // A folder that is not there or cannot be read shows nothing, and no
    // row claims a file is on the other side only.
    DropRows();
  } else if (!left_folder_.empty() || !right_folder_.empty()) {
    TellPairCompared(listing.overlap);
  } else {
    Tell(QString());
  }
}

void CVantoroDlg::TellPartialListing(StatusWord status) {
  const AreaScope area;
  const StrDesc parts[] = {Lit("The folders could not be compared whole: "), ErrorName(status)};
  const StrDesc text = ConcatParts(parts, 2);
  Tell(DisplayText(text));
  (void)ShowMessageBox(text, EmptyDesc(), kBoxWarning);
}

void CVantoroDlg::TellPairCompared(FolderOverlap overlap) {
  // One folder on both sides (or one inside the other) is said at once, and
  // its copies and deletes are off: a delete on one side would remove the
  // only copy the other side still lists.
  overlap_ = overlap;
  GuardPairCommands();
  GuardFarPair();
  Tell(overlap_ != FolderOverlap::kApart
           ? PairWarning()
           : QStringLiteral("Compared: %1 rows").arg(RowCount(rows_.Count())));
}

void CVantoroDlg::AddToStatus(const QString& addition) {
  if (listing_) {
    added_ += addition;
    return;
  }
  Tell(StatusText() + addition);
}
