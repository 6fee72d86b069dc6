// The main window's ways to another pair of folders: choosing a side's
// folder, a folder dropped onto a column, the pair listed again, the
// sub-folders and the parent folders, and the differences-only view.
#include "app/vantoro_dlg.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <memory>

#include "actions/bulk_passes.h"
#include "actions/folders.h"
#include "app/display_text.h"
#include "app/dialog_parts.h"
#include "compare/sub_folders.h"
#include "platform/ui/prompt_service.h"
#include "platform/ui/qt_prompts.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/shown_names.h"

using namespace dialog_parts;

void CVantoroDlg::BrowseForSide(int side_button) {
  const AreaScope area;
  const bool left = side_button == kIdBrowseLeft;
  const StrDesc chosen = ChooseFolder(Bytes(left ? left_folder_ : right_folder_), EmptyDesc());
  if (chosen.ptr != nullptr && chosen.len != 0) {
    const std::string folder(chosen.ptr, chosen.len);
    if (left) {
      FillViews(Bytes(folder), Bytes(right_folder_));
    } else {
      FillViews(Bytes(left_folder_), Bytes(folder));
    }
  }
}

void CVantoroDlg::OnBrowse(int id) { BrowseForSide(id); }

void CVantoroDlg::OnRefresh(int) { Refresh(); }

void CVantoroDlg::Refresh() { RefreshThen({}); }

void CVantoroDlg::RefreshThen(AfterListing then) {
  // The same folders, listed again all the same; the selected name and the
  // view's place are found again once the listing has ended.
  ShowPair(left_folder_, right_folder_, /*again=*/true, std::move(then));
}

void CVantoroDlg::OnDifferencesOnly(int) {
  QAction* toggle = CommandAction(kIdDifferencesOnly);
  const bool only = !model_->DifferencesOnly();
  // The rows change places in the lists; the chosen rows that stay shown
  // stay chosen (and the one in focus with them), and in the tree the open
  // folders stay open. A hidden " == " row leaves the selection.
  const auto change = [this, only] {
    model_->SetDifferencesOnly(only);
    tree_model_->SetDifferencesOnly(only);
  };
  if (whole_tree_) {
    ChangeTreeKeepingView(change);
  } else {
    const std::vector<std::uint32_t> records = SelectedRecords();
    const QModelIndex current = left_list_->currentIndex();
    const std::uint32_t current_record =
        current.isValid() ? model_->RecordOf(current.row()) : rows_.Count();
    filling_ = true;
    change();
    filling_ = false;
    SelectRecords(records, current_record);
  }
  if (toggle != nullptr) toggle->setChecked(only);
  ShowRowDetails();
  Tell(only ? QStringLiteral("Differences only: the \" == \" rows are hidden.")
            : QStringLiteral("All rows are shown."));
}

void CVantoroDlg::OnSubFolders(int) {
  if (left_folder_.empty() && right_folder_.empty()) return;
  // Listed on the worker; the chooser shows once they are.
  auto subs = std::make_shared<std::vector<SubFolder>>();
  (void)StartWork(
      QStringLiteral("Listing"), 0, 0,
      [subs, left = left_folder_, right = right_folder_] {
        OsError error;
        *subs = SubFoldersOf(left, right, &error);
      },
      [this, subs] {
        if (runner_->worker().Cancelled()) {
          Tell(ListingCancelledText());
          return;
        }
        ChooseSubFolder(*subs);
      });
}

void CVantoroDlg::ChooseSubFolder(const std::vector<SubFolder>& subs) {
  if (subs.empty()) {
    Tell(QStringLiteral("Neither folder has sub-folders."));
    return;
  }
  std::vector<std::u16string> items;
  items.reserve(subs.size());
  for (const SubFolder& sub : subs) {
    QString item = ExactText(sub.name);
    if (!sub.right) item += QStringLiteral("   (left only)");
    if (!sub.left) item += QStringLiteral("   (right only)");
    items.push_back(item.toStdU16String());
  }
  const int chosen = Prompts().choose_item(
      Prompts().context, u"Open the pair of sub-folders (Alt+Up returns):", items);
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= subs.size()) return;
  const std::string& name = subs[chosen].name;
  OpenPair(left_folder_.empty() ? std::string() : SubFolderPath(left_folder_, name),
           right_folder_.empty() ? std::string() : SubFolderPath(right_folder_, name));
}

void CVantoroDlg::OnUpFolder(int) {
  const std::string left = ParentFolder(left_folder_), right = ParentFolder(right_folder_);
  if (left == left_folder_ && right == right_folder_) return;  // at the top already
  OpenPair(left, right);
}

bool CVantoroDlg::eventFilter(QObject* watched, QEvent* event) {
  if (TypedPathKey(watched, event)) return true;
  // The Delete key in a list deletes the chosen rows' files of that side,
  // after a question.
  if (event->type() == QEvent::KeyPress && (watched == left_list_ || watched == right_list_) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    if (whole_tree_) {
      DeleteTreeRowAsked(watched == left_list_);
    } else {
      (void)DeleteSelectedRows(watched == left_list_, /*always_ask=*/true);
    }
    return true;
  }
  const bool left = watched == left_list_->viewport();
  if (!left && watched != right_list_->viewport()) return CDialog::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return CDialog::eventFilter(watched, event);
  }
  auto* drop = static_cast<QDropEvent*>(event);
  // One local folder, and no work running.
  const QList<QUrl> urls = drop->mimeData()->hasUrls() ? drop->mimeData()->urls() : QList<QUrl>();
  const QString local =
      urls.size() == 1 && urls[0].isLocalFile() ? urls[0].toLocalFile() : QString();
  std::string exact;
  const bool folder =
      !runner_->Running() && !local.isEmpty() && ExactPathOf(local, &exact) && IsFolderPath(exact);
  if (!folder) {
    drop->ignore();
    return true;
  }
  drop->acceptProposedAction();
  if (type == QEvent::Drop) {
    // The same exact-bytes path as the folder chooser's.
    if (left) {
      OpenPair(exact, right_folder_);
    } else {
      OpenPair(left_folder_, exact);
    }
  }
  return true;
}
