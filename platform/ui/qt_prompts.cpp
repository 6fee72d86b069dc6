#include "platform/ui/qt_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>

#include "platform/os/dir_entries.h"
#include "platform/os/os_calls.h"

namespace {

// Eats input events while the queue is flushed.
class InputEater : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }
};

struct KindLook {
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

KindLook LookOf(std::uint8_t kind) {
  switch (kind) {
    case kBoxWarning:
      return {QMessageBox::Warning, QMessageBox::Ok};
    case kBoxOkCancel:
      return {QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel};
    case kBoxStop:
      return {QMessageBox::Critical, QMessageBox::Ok};
    case kBoxRetryCancel:
      return {QMessageBox::Critical, QMessageBox::Retry | QMessageBox::Cancel};
    case kBoxYesNo:
      return {QMessageBox::Information, QMessageBox::Yes | QMessageBox::No};
    case kBoxYesNoCancel:
      return {QMessageBox::Information, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel};
    default:
      return {QMessageBox::Information, QMessageBox::Ok};
  }
}

PromptButton ButtonOf(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Ok:
      return PromptButton::kOk;
    case QMessageBox::Cancel:
      return PromptButton::kCancel;
    case QMessageBox::Yes:
      return PromptButton::kYes;
    case QMessageBox::No:
      return PromptButton::kNo;
    case QMessageBox::Retry:
      return PromptButton::kRetry;
    case QMessageBox::Abort:
      return PromptButton::kAbort;
    case QMessageBox::Ignore:
      return PromptButton::kIgnore;
    default:
      return PromptButton::kCancel;  // closed by the window manager
  }
}

PromptButton AskChecked(void*, const std::u16string& text, const std::u16string& check,
                        bool* checked) {
  if (QApplication::instance() == nullptr) return PromptButton::kNone;
  DiscardQueuedInput();
  QMessageBox box(QMessageBox::Question, QStringLiteral("Vantoro"), QString::fromStdU16String(text),
                  QMessageBox::Yes | QMessageBox::No);
  box.setTextFormat(Qt::PlainText);
  auto* tick = new QCheckBox(QString::fromStdU16String(check), &box);
  tick->setChecked(*checked);
  box.setCheckBox(tick);
  const int result = box.exec();
  *checked = tick->isChecked();
  return result == QMessageBox::Yes ? PromptButton::kYes : PromptButton::kNo;
}

PromptButton ShowBox(void*, const std::u16string& text, const std::u16string& caption,
                     std::uint8_t kind, const std::u16string& details,
                     const std::u16string& informative) {
  if (QApplication::instance() == nullptr) return PromptButton::kNone;
  DiscardQueuedInput();
  const KindLook look = LookOf(kind);
  QMessageBox box(look.icon, QString::fromStdU16String(caption), QString::fromStdU16String(text),
                  look.buttons);
  box.setTextFormat(Qt::PlainText);  // file names are shown as they are, never as markup
  // A long list (every file a pass did not copy) goes into the box's own
  // details area, which scrolls and whose text can be selected and copied.
  if (!details.empty()) box.setDetailedText(QString::fromStdU16String(details));
  if (!informative.empty()) box.setInformativeText(QString::fromStdU16String(informative));
  const int result = box.exec();
  return ButtonOf(static_cast<QMessageBox::StandardButton>(result));
}

FolderChoice ChooseFolder(void*, const std::u16string& initial, const std::u16string& title,
                          std::string* chosen, std::u16string* shown) {
  if (QApplication::instance() == nullptr) return FolderChoice::kCancelled;
  DiscardQueuedInput();
  QFileDialog dialog(nullptr, QString::fromStdU16String(title), QString::fromStdU16String(initial));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return FolderChoice::kCancelled;
  }
  const QString folder = dialog.selectedFiles().first();
  if (!ExactPathOf(folder, chosen)) {
    *shown = folder.toStdU16String();
    return FolderChoice::kUnmatched;
  }
  return FolderChoice::kChosen;
}

// The bytes that decoding a name on its own drops at its start: a name with
// them before it shows exactly as the name without them.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Whether the chooser may show the name as part. It may decode the name on
// its own (a leading byte order mark dropped) or within its path (the mark
// kept as U+FEFF); either way counts.
bool ShowsAs(const std::string& name, const QString& part) {
  if (QFile::decodeName(QByteArray::fromStdString(name)) == part) return true;
  // Only a name that starts with the mark decodes otherwise within a path.
  if (name.rfind(kByteOrderMark, 0) != 0) return false;
  return QFile::decodeName(QByteArray::fromStdString("/" + name)).mid(1) == part;
}

enum class Match { kOne, kNone, kUnlisted };

// The one entry of the folder that the chooser may show as part: kNone when
// more than one may (or the listing breaks off), kUnlisted when the folder
// cannot be read or lists no such entry (an automounted folder lists its
// entries only once they are opened).
Match EntryShownAs(const std::string& folder, const QString& part, std::string* name) {
  struct Search {
    const QString* part;
    std::string* name;
    int matches = 0;
  } search{&part, name};
  bool opened = false;
  const OsError read = ReadFolderNames(
      folder.c_str(),
      [](const char* entry, int, void* context) {
        auto* s = static_cast<Search*>(context);
        if (ShowsAs(entry, *s->part)) {
          ++s->matches;
          *s->name = entry;
        }
        return true;
      },
      &search, &opened);
  if (!opened) return Match::kUnlisted;
  if (!read.ok() || search.matches > 1) return Match::kNone;
  return search.matches == 1 ? Match::kOne : Match::kUnlisted;
}

// 1 when the path names an entry, 0 when it surely names none, -1 when that
// cannot be told.
int EntryAt(const std::string& path) {
  struct statx entry {};
  if (Os().statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &entry) == 0) return 1;
  return errno == ENOENT || errno == ENAMETOOLONG ? 0 : -1;
}

// In a folder that cannot be listed, the text's own bytes are taken only when
// no other name can show as it does. Bytes that are not valid UTF-8 show as
// the replacement character; a text without it is shown by its own bytes and
// by those bytes after a byte order mark, and by no others. The first must
// name an entry, the second none.
bool EntryByItsBytes(const std::string& folder, const QString& part, std::string* name) {
  if (part.contains(QChar(0xFFFD))) return false;
  const QByteArray bytes = QFile::encodeName(part);
  if (bytes.contains('\0')) return false;
  const std::string own = bytes.toStdString();
  if (!ShowsAs(own, part)) return false;
  if (EntryAt(folder + "/" + own) != 1) return false;
  if (EntryAt(folder + "/" + kByteOrderMark + own) != 0) return false;
  *name = own;
  return true;
}

// A list of the items, one chosen by a double click or OK.
int ChooseItem(void*, const std::u16string& title, const std::vector<std::u16string>& items) {
  DiscardQueuedInput();
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Vantoro"));
  auto* label = new QLabel(QString::fromStdU16String(title), &dialog);
  label->setTextFormat(Qt::PlainText);
  auto* list = new QListWidget(&dialog);
  for (const std::u16string& item : items) list->addItem(QString::fromStdU16String(item));
  if (!items.empty()) list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(list);
  layout->addWidget(buttons);
  dialog.resize(420, 360);
  if (dialog.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

}  // namespace

void DiscardQueuedInput() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  InputEater eater;
  app->installEventFilter(&eater);
  QElapsedTimer clock;
  clock.start();
  // A pending repaint may keep the queue busy: a few rounds or 50 ms at most.
  for (int round = 0; round < 8 && clock.elapsed() < 50; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  app->removeEventFilter(&eater);
}

bool ExactPathOf(const QString& shown, std::string* exact) {
  if (!shown.startsWith('/')) return false;
  std::string path;
  for (const QString& part : shown.split('/', Qt::SkipEmptyParts)) {
    std::string name;
    switch (EntryShownAs(path.empty() ? "/" : path, part, &name)) {
      case Match::kOne:
        break;
      case Match::kNone:
        return false;
      case Match::kUnlisted:
        // A folder its owner lets us pass through but not list, or one that
        // lists an entry only once it is opened.
        if (!EntryByItsBytes(path, part, &name)) return false;
        break;
    }
    path += "/" + name;
  }
  *exact = path.empty() ? "/" : path;
  return true;
}

PromptService QtPromptService() {
  return PromptService{&ShowBox, &ChooseFolder, &ChooseItem, &AskChecked, nullptr};
}
