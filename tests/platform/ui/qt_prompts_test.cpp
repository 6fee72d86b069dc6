#include "platform/ui/qt_prompts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <vector>

#include "support/os_faults.h"
#include "support/temp_dir.h"
#include "support_qt/when_modal.h"

namespace {

TEST(QtPrompts, EachKindShowsItsButtonsAndReturnsThePressedOne) {
  const PromptService service = QtPromptService();
  struct Case {
    std::uint8_t kind;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton press;
    PromptButton answer;
  } cases[] = {
      {kBoxInfo, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok, PromptButton::kOk},
      {kBoxWarning, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok, PromptButton::kOk},
      {kBoxStop, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, PromptButton::kOk},
      {kBoxRetryCancel, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Critical,
       QMessageBox::Retry, PromptButton::kRetry},
      {kBoxYesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::Information, QMessageBox::No,
       PromptButton::kNo},
      {kBoxYesNoCancel, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Information, QMessageBox::Cancel, PromptButton::kCancel},
  };
  for (const Case& c : cases) {
    WhenModal([c](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->standardButtons(), c.buttons);
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->windowTitle(), QString("Caption"));
      EXPECT_EQ(box->text(), QString("<b>shown as it is</b>"));
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->detailedText(), c.kind == kBoxWarning ? QString("a: why\nb: why") : QString());
      box->button(c.press)->click();
    });
    // Details, when there are any, go into the box's own details area.
    const std::u16string details = c.kind == kBoxWarning ? u"a: why\nb: why" : u"";
    EXPECT_EQ(
        service.show_box(service.context, u"<b>shown as it is</b>", u"Caption", c.kind, details, u""),
        c.answer)
        << int(c.kind);
  }
}

TEST(QtPrompts, TheFolderChooserStartsOnTheGivenFolder) {
  TempDir dir;
  const PromptService service = QtPromptService();
  WhenModal([&dir](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(dir.path()));
    EXPECT_EQ(dialog->windowTitle(), QString("Pick one"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
  });
  std::string chosen;
  std::u16string shown;
  EXPECT_EQ(
      service.choose_folder(service.context, QString::fromStdString(dir.path()).toStdU16String(),
                            u"Pick one", &chosen, &shown),
      FolderChoice::kCancelled);
  WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(dialog, "accept");  // the folder it opened on
  });
  EXPECT_EQ(
      service.choose_folder(service.context, QString::fromStdString(dir.path()).toStdU16String(),
                            u"Pick one", &chosen, &shown),
      FolderChoice::kChosen);
  EXPECT_EQ(chosen, dir.path());
}

// A chosen path is traced back to the exact bytes of its folders; names that
// show alike (they differ only in bytes that are not valid UTF-8, or in a
// leading byte order mark, which decoding a name on its own drops) are
// refused. A chooser may decode each name on its own or the whole path, which
// keeps the mark as U+FEFF: both are traced.
TEST(QtPrompts, ChosenPathsMapBackToTheirExactBytes) {
  TempDir dir;
  for (const char* name : {"Canci\xc3\xb3n", "caf\xe9", "a\xff", "a\xfe", "plain", "x",
                           "\xef\xbb\xbfx", "\xef\xbb\xbfy"}) {
    ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
  }
  ASSERT_EQ(mkdir((dir / "caf\xe9/inner").c_str(), 0755), 0);
  auto in_path = [](const std::string& path) { return QFile::decodeName(path.c_str()); };
  auto per_name = [&dir](const char* name) {
    return QFile::decodeName(dir.path().c_str()) + "/" + QFile::decodeName(name);
  };
  struct Case {
    QString shown;
    std::string exact;  // empty: refused
  };
  auto check = [](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::string exact;
      EXPECT_EQ(ExactPathOf(c.shown, &exact), !c.exact.empty()) << c.shown.toStdString();
      if (!c.exact.empty()) {
        EXPECT_EQ(exact, c.exact);
      }
    }
  };
  const std::string bom_x = dir / "\xef\xbb\xbfx", bom_y = dir / "\xef\xbb\xbfy";
  check({
      {in_path(dir / "Canci\xc3\xb3n"), dir / "Canci\xc3\xb3n"},
      {in_path(dir / "caf\xe9/inner"), dir / "caf\xe9/inner"},
      {in_path(dir / "plain"), dir / "plain"},
      {in_path(dir / "a\xff"), ""},
      {in_path(dir / "a\xfe/inner"), ""},
      {"/", "/"},
      {in_path(dir / "x"), ""},  // "x", or "<BOM>x" decoded on its own
      {per_name("\xef\xbb\xbfx"), ""},
      {in_path(bom_x), bom_x},
      {per_name("\xef\xbb\xbfy"), bom_y},  // shows as "y", the only entry that does
      {in_path(bom_y), bom_y},
      {in_path(dir / "missing"), ""},
      {"relative/path", ""},
  });
  // A folder one may pass through but not list: a name's own bytes serve when
  // no other name can show as it does.
  {
    ScopedFaults unlistable(
        [](const InjectedCall& c) { return std::strcmp(c.call, "opendir") == 0 ? EACCES : 0; });
    check({
        {in_path(dir / "plain"), dir / "plain"},
        {in_path(dir / "caf\xe9"), ""},
        {in_path(dir / "x"), ""},
        {per_name("\xef\xbb\xbfy"), ""},
        {in_path(bom_y), bom_y},
    });
  }
  // A folder that lists an entry only once it is opened (an automounted
  // one): the same rule as for a folder that cannot be listed.
  OsCalls lists_nothing = Os();
  lists_nothing.readdir = [](DIR*) -> struct dirent* {
    errno = 0;
    return nullptr;
  };
  ScopedOsCalls automounted(lists_nothing);
  check({
      {in_path(dir / "plain"), dir / "plain"},
      {in_path(dir / "x"), ""},
      {in_path(dir / "missing"), ""},
  });
}

TEST(QtPrompts, InputTypedAheadIsDiscarded) {
  QLineEdit edit;
  edit.show();
  QApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  DiscardQueuedInput();
  QApplication::processEvents();
  EXPECT_EQ(edit.text(), QString());
  QApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
  QApplication::processEvents();
  EXPECT_EQ(edit.text(), QString("b"));  // input after the flush arrives
}

}  // namespace
