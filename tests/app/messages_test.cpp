// The status line: a line too long for the bar loses its middle and is
// whole in its tooltip; View > Messages lists every line said, each with its
// time, in a text that can be copied.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include "support_qt/list_views.h"
#include "support_qt/when_modal.h"
#include "support_qt/window_fixture.h"

namespace {

using MessagesTest = WindowFixture;

TEST_F(MessagesTest, ALongLineIsElidedInTheMiddleAndEveryLineIsListed) {
  const std::string name = std::string(200, 'n') + ".txt";
  Put(left() + "/" + name, t_ + 60, "new");
  Put(right() + "/" + name, t_, "old");
  Open();
  Fill();
  dialog_.resize(1024, 600);
  dialog_.show();
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCopyRight, Notify::kClicked);
  const QString full = dialog_.StatusText();
  ASSERT_TRUE(full.startsWith("Copied ")) << full.toStdString();
  auto* line = dialog_.findChild<QLabel*>("statusLine");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return line->text().contains(QChar(0x2026)); }, 30000))
      << line->text().toStdString();
  EXPECT_TRUE(line->text().startsWith("Copied ")) << line->text().toStdString();
  EXPECT_TRUE(line->text().endsWith(full.right(3))) << line->text().toStdString();
  EXPECT_EQ(line->toolTip(), full);
  // A later short line replaces it whole, with no tooltip.
  Run(kIdRefresh, Notify::kCommand);
  EXPECT_FALSE(line->text().contains(QChar(0x2026)));
  EXPECT_TRUE(line->toolTip().isEmpty());
  QString listed;
  WhenModal([&listed](QWidget* modal) {
    listed = modal->findChild<QPlainTextEdit*>("messages")->toPlainText();
    static_cast<QDialog*>(modal)->reject();
  });
  Run(kIdMessages, Notify::kCommand);
  const QStringList lines = listed.split('\n');
  ASSERT_GE(lines.size(), 3) << listed.toStdString();
  const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d  \\S");
  for (const QString& l : lines) EXPECT_TRUE(timed.match(l).hasMatch()) << l.toStdString();
  EXPECT_NE(listed.indexOf(full), -1);
  EXPECT_TRUE(lines.last().endsWith(dialog_.StatusText())) << listed.toStdString();
}

}  // namespace
