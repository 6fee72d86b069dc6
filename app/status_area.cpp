// The main window's status area: the selected row's files, the counts,
// what the last action did, and what it says of the pair (a folder that
// cannot be read, the same folder on both sides).
#include "app/vantoro_dlg.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <iterator>

#include "actions/bulk_passes.h"
#include "actions/folders.h"
#include "app/display_text.h"
#include "app/dialog_parts.h"
#include "app/row_text.h"
#include "app/row_view.h"
#include "compare/view_rows.h"
#include "platform/ui/prompt_service.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/prompts.h"
#include "runtime/text/shown_names.h"

using namespace dialog_parts;

bool CVantoroDlg::PairOverlaps() {
  if (overlap_ == FolderOverlap::kApart && filled_) {
    overlap_ = OverlapOf(Bytes(left_folder_), Bytes(right_folder_));
    if (overlap_ != FolderOverlap::kApart) GuardPairCommands();
  }
  return overlap_ != FolderOverlap::kApart;
}

QString CVantoroDlg::PairWarning() const {
  const QString left = ExactText(left_folder_), right = ExactText(right_folder_);
  const QString nothing = QStringLiteral(": nothing can be copied or deleted between them.");
  switch (overlap_) {
    case FolderOverlap::kSame:
      return left_folder_ == right_folder_
                 ? QStringLiteral("Both sides show the same folder %1").arg(left) + nothing
                 : QStringLiteral("Both sides show the same folder (%1 and %2 are one folder)")
                           .arg(left, right) +
                       nothing;
    case FolderOverlap::kRightInsideLeft:
      return QStringLiteral("The right folder %1 is inside the left folder %2").arg(right, left) +
             nothing;
    case FolderOverlap::kLeftInsideRight:
      return QStringLiteral("The left folder %1 is inside the right folder %2").arg(left, right) +
             nothing;
    case FolderOverlap::kApart:
      break;
  }
  return QString();
}

void CVantoroDlg::GuardPairCommands() {
  const bool on = overlap_ == FolderOverlap::kApart && !runner_->Running();
  // A disabled button tells why when the pointer rests on it.
  const QString why = on ? QString() : PairWarning();
  for (const int id : kPairButtons) {
    if (QWidget* button = Control(id); button != nullptr) {
      button->setEnabled(on);
      button->setToolTip(why);
    }
  }
  for (const int id : kPairCommands) {
    if (QAction* item = CommandAction(id); item != nullptr) item->setEnabled(on);
  }
}

void CVantoroDlg::BuildStatusArea() {
  // The status area uses the desktop's own font: it tells, it lines up nothing.
  const QFont font = QApplication::font();
  details_ = new QLabel(this);
  details_->setFont(font);
  details_->setTextFormat(Qt::PlainText);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  details_->setWordWrap(false);
  status_bar_ = new QStatusBar(this);
  status_bar_->setFont(font);
  status_bar_->setSizeGripEnabled(true);
  message_ = new QLabel(status_bar_);
  message_->setTextFormat(Qt::PlainText);
  // A long line is elided to the room the bar gives it, never widening the bar.
  message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  message_->setObjectName(QStringLiteral("statusLine"));
  counts_ = new QLabel(status_bar_);
  counts_->setTextFormat(Qt::PlainText);
  counts_->setToolTip(LegendText());
  status_bar_->addWidget(message_, 1);
  status_bar_->addPermanentWidget(counts_);
  ShowRowDetails();
  ShowCounts();
  // The template's size with the status area under it, within the screen.
  const QFontMetrics metrics(font);
  const int status_height =
      kStatusLines * metrics.lineSpacing() + 8 + status_bar_->sizeHint().height();
  setMinimumSize(640, 360);
  QSize size = TemplateSize() + QSize(0, status_height);
  if (const QScreen* screen = this->screen(); screen != nullptr) {
    // Room for the window's frame and title bar.
    const QRect room = screen->availableGeometry().adjusted(0, 0, -16, -48);
    size = size.boundedTo(room.size()).expandedTo(minimumSize());
  }
  resize(size);
  OnSize(width(), height());
}

void CVantoroDlg::ShowRowDetails() {
  if (details_ == nullptr) return;
  if (whole_tree_) {
    details_->setText(TreeDetails());
    return;
  }
  const int row = SelectedRow(left_list_);
  if (row < 0) {
    details_->setText(
        rows_.Count() == 0 ? QString() : QStringLiteral("Select a row to see both files in full."));
    return;
  }
  if (left_list_->selectionModel()->selectedRows(SideColumn(left_list_)).size() > 1) {
    // Several rows: what each side holds of them, which is what ">>", "<<"
    // and Delete would act on.
    const std::vector<std::uint32_t> records = SelectedRecords();
    std::uint64_t files[2] = {0, 0}, bytes[2] = {0, 0};
    for (const std::uint32_t r : records) {
      for (int side = 0; side < 2; ++side) {
        const Row& shown = rows_.rows[r];
        if (!Shown(shown, side == 0) || !SideState(shown, side == 0).present) continue;
        ++files[side];
        bytes[side] += SideState(shown, side == 0).size;
      }
    }
    const auto side_text = [&](int side) {
      return QStringLiteral("%1 file%2, %3")
          .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(files[side])))
          .arg(files[side] == 1 ? "" : "s")
          .arg(QString::fromStdString(BytesWords(bytes[side])));
    };
    details_->setText(
        QStringLiteral("%1 rows chosen\nLeft:  ").arg(QLocale(QLocale::English).toString(
            static_cast<qulonglong>(records.size()))) +
        side_text(0) + QStringLiteral("\nRight: ") + side_text(1));
    return;
  }
  const std::uint32_t record = static_cast<std::uint32_t>(row);
  details_->setText(QStringLiteral("Left:  ") + SideText(rows_, record, true) +
                    QStringLiteral("\nRight: ") + SideText(rows_, record, false) +
                    QStringLiteral("\n") + DifferenceText(rows_.rows[record]));
}

void CVantoroDlg::ShowEmptyHints() {
  // Before any pair is chosen (a first start, no bookmark), the empty lists
  // say how to choose one.
  const bool none = left_folder_.empty() && right_folder_.empty() && rows_.Count() == 0;
  QTreeView* lists[2] = {left_list_, right_list_};
  for (int side = 0; side < 2; ++side) {
    if (lists[side] == nullptr) continue;
    QLabel*& hint = empty_hints_[side];
    if (hint == nullptr) {
      hint = new QLabel(QStringLiteral("Choose two folders with \"...\" above, type them there, or "
                                       "drop folders here."),
                        lists[side]->viewport());
      hint->setObjectName(side == 0 ? QStringLiteral("leftEmptyHint") : QStringLiteral("rightEmptyHint"));
      hint->setWordWrap(true);
      hint->setAlignment(Qt::AlignCenter);
      hint->setEnabled(false);  // drawn in the disabled text colour of the palette
      hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    hint->setGeometry(lists[side]->viewport()->rect().adjusted(16, 16, -16, -16));
    hint->setVisible(none);
  }
}

void CVantoroDlg::ShowCounts() {
  ShowEmptyHints();
  if (counts_ == nullptr) return;
  if (whole_tree_) {
    // The counts cover the tree: none while it is not listed whole.
    const TreeCounts* c =
        tree_.folders.empty() || tree_.Partial() ? nullptr : &tree_.folders[0].inside;
    counts_->setText(c == nullptr ? QString()
                                  : QStringLiteral("== %1   >> %2   << %3   ## %4   ++ %5   XX %6")
                                        .arg(c->equal)
                                        .arg(c->left_newer)
                                        .arg(c->right_newer)
                                        .arg(c->adapted)
                                        .arg(c->left_only)
                                        .arg(c->right_only));
    return;
  }
  counts_->setText(rows_.Count() == 0 ? QString() : MarkerCountsText(rows_));
}

void CVantoroDlg::Tell(const QString& text) {
  ++tells_;
  status_full_ = text;
  if (!text.isEmpty()) said_.emplace_back(QDateTime::currentDateTime(), text);
  ShowStatusLine();
}

void CVantoroDlg::ShowStatusLine() {
  if (message_ == nullptr) return;
  // A line too long for the bar loses its middle ("…"), never its start or
  // its end (what was done, and the name or count it ends with); the
  // tooltip holds it whole.
  const int room = message_->width() - 2 * message_->margin() - 4;
  const QString shown = room > 0 ? message_->fontMetrics().elidedText(status_full_, Qt::ElideMiddle, room)
                                 : status_full_;
  message_->setText(shown);
  message_->setToolTip(shown != status_full_ ? status_full_ : QString());
}

QString CVantoroDlg::MessagesText() const {
  QStringList lines;
  for (const auto& [when, text] : said_) {
    lines << when.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text;
  }
  return lines.join(QLatin1Char('\n'));
}

void CVantoroDlg::OnMessages(int) {
  QDialog box(this);
  box.setWindowTitle(QStringLiteral("Messages"));
  auto* layout = new QVBoxLayout(&box);
  auto* list = new QPlainTextEdit(&box);
  list->setObjectName(QStringLiteral("messages"));
  list->setReadOnly(true);  // selectable and copyable, never edited
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  list->setPlainText(MessagesText());
  layout->addWidget(new QLabel(QStringLiteral("Every line of the status bar since Vantoro started:"), &box));
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
  auto* copy = buttons->addButton(QStringLiteral("&Copy All"), QDialogButtonBox::ActionRole);
  connect(copy, &QPushButton::clicked, &box, [list] {
    list->selectAll();
    list->copy();
  });
  connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(buttons);
  box.resize(720, 360);
  (void)box.exec();
}

QString CVantoroDlg::DetailsText() const {
  return details_ != nullptr ? details_->text() : QString();
}

QString CVantoroDlg::StatusText() const { return status_full_; }

QString CVantoroDlg::CountsText() const { return counts_ != nullptr ? counts_->text() : QString(); }

bool CVantoroDlg::TellFolderTrouble(const PairListing& listing) {
  const RowPass& pass = listing.pass;
  QStringList troubles;
  for (const bool left : {true, false}) {
    const std::string& folder = left ? left_folder_ : right_folder_;
    if (folder.empty()) continue;
    const QString side = left ? QStringLiteral("left") : QStringLiteral("right");
    if (!listing.is_folder[left ? 0 : 1]) {
      troubles << QStringLiteral(
                      "The %1 folder %2 does not exist (a drive not plugged in, a "
                      "folder renamed?).")
                      .arg(side, ExactText(folder));
    } else if ((left ? pass.left_outcome : pass.right_outcome) == ListOutcome::kUnreadable) {
      troubles << QStringLiteral("The %1 folder %2 cannot be read.").arg(side, ExactText(folder));
    }
  }
  if (troubles.isEmpty()) return false;
  Tell(troubles.join(QLatin1Char(' ')) + QStringLiteral(" Nothing is compared."));
  return true;
}

void CVantoroDlg::TellUnreadFolders(const RowPass& pass) {
  // The rows stand as the listings gave them; what could not be read is
  // said, so that an empty column or a " ## " is never taken for the truth.
  const AreaScope area;
  const auto shown = [](const std::string& folder) {
    const StrDesc text = ShownName(Bytes(folder));
    return text.ptr != nullptr ? std::string(text.ptr, text.len) : folder;
  };
  std::string text;
  for (int side = 0; side < 2; ++side) {
    if ((side == 0 ? pass.left_outcome : pass.right_outcome) != ListOutcome::kUnreadable) continue;
    text += "The folder " + shown(side == 0 ? left_folder_ : right_folder_) +
            " cannot be read whole: its files are not listed.\r\n";
  }
  for (int i = 0; i < 3; ++i) {  // the left and right "Adap", then the start folder
    const AdaptedOutcome& a = pass.adapted[i];
    if (a.outcome != ListOutcome::kUnreadable) continue;
    text +=
        "The folder " + (i == 2 ? std::string("where Vantoro started") : shown(a.folder)) +
        " cannot be searched for adapted copies: rows that may have one there show \" ## \".\r\n";
  }
  if (!text.empty()) {
    text.resize(text.size() - 2);
    (void)ShowMessageBox(Bytes(text), EmptyDesc(), kBoxWarning);
  }
}
