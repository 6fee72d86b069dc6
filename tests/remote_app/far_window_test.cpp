// The window with a far folder, through the tests' own sshd and a relay
// that delays every chunk: the rows are the local pair's, what would act on
// files is off and said to be unavailable, and a far side that cannot be
// reached is said in ssh's own words with no rows shown.
#include <gtest/gtest.h>

#include "platform/os/ssh_link.h"
#include "resources/resources.h"
#include "support/ssh_server.h"
#include "support_qt/list_views.h"
#include "support_qt/window_fixture.h"

namespace {

class FarWindowTest : public WindowFixture {
 protected:
  static void SetUpTestSuite() { sshd_ = new TestSshd(VANTORO_TEST_RELAY, 25); }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }
  void SetUp() override {
    if (!sshd_->skip().empty()) GTEST_SKIP() << sshd_->skip();
    WindowFixture::SetUp();
    Reach(sshd_->SshCommand(), VANTORO_COMPARE);
  }
  void Reach(const std::string& ssh, const std::string& program) {
    FarCommands commands;
    ASSERT_TRUE(SplitCommandWords(ssh, &commands.ssh_words));
    commands.remote_command = program;
    dialog_.SetFarCommands(commands);
  }
  static std::string At(const std::string& path) {
    return std::string(TestSshd::Host()) + ":" + path;
  }
  // Each row's name and marker, in order.
  std::vector<std::string> Shown() const {
    std::vector<std::string> rows;
    for (std::uint32_t i = 0; i < dialog_.Rows().Count(); ++i) {
      rows.push_back(std::string(dialog_.Rows().Name(i)) + Mark(i));
    }
    return rows;
  }
  static TestSshd* sshd_;
};

TestSshd* FarWindowTest::sshd_ = nullptr;

TEST_F(FarWindowTest, AFarRightSideGivesTheLocalPairsRowsWithItsActionsOff) {
  Open();
  Put(left() + "/same", t_);
  Put(right() + "/same", t_);
  Put(left() + "/newer", t_ + 100);
  Put(right() + "/newer", t_);
  Put(left() + "/left only", t_);
  Put(right() + "/right only", t_);
  ASSERT_EQ(mkdir((right() + "/sub").c_str(), 0755), 0);
  Fill();
  const std::vector<std::string> local = Shown();
  ASSERT_EQ(local.size(), 4u);  // a folder is no row
  EXPECT_TRUE(dialog_.Control(kIdCopyRight)->isEnabled());

  Fill(left(), At(right()));
  EXPECT_EQ(Shown(), local);
  EXPECT_EQ(dialog_.StatusText().toStdString(), "Compared: 4 rows");
  // F5 lists again over a new link: the same rows.
  Run(kIdRefresh, Notify::kCommand);
  EXPECT_EQ(Shown(), local);

  for (const int id : {kIdCopyRight, kIdCopyLeft, kIdDeleteLeft, kIdDeleteRight, kIdCompare}) {
    EXPECT_FALSE(dialog_.Control(id)->isEnabled()) << id;
  }
  for (const int id : {kIdAllFilesRight, kIdRestoreEquals, kIdCompareContents, kIdUndo}) {
    EXPECT_FALSE(dialog_.CommandAction(id)->isEnabled()) << id;
  }
  // A command reached anyway (through the window's dispatch, as a click or a
  // key does) acts on nothing and says so; so do a double click and the
  // rows' menu.
  SelectRow(dialog_.LeftList(), 0);
  Run(kIdCopyRight, Notify::kClicked);
  EXPECT_EQ(dialog_.StatusText().toStdString(),
            "Copying to the right is not available for a folder over SSH yet.");
  Run(kIdLeftList, Notify::kDoubleClick);
  EXPECT_EQ(dialog_.StatusText().toStdString(), "Open is not available for a folder over SSH yet.");
  emit dialog_.LeftList()->customContextMenuRequested(
      dialog_.LeftList()->visualRect(dialog_.LeftList()->currentIndex()).center());
  EXPECT_EQ(dialog_.StatusText().toStdString(),
            "The rows' menu is not available for a folder over SSH yet.");
  EXPECT_FALSE(dialog_.RefusedOverSsh(kIdRefresh, Notify::kCommand));
  // The Delete key in a list deletes nothing there.
  QTest::keyClick(dialog_.LeftList(), Qt::Key_Delete);
  EXPECT_EQ(dialog_.StatusText().toStdString(), "Delete is not available for a folder over SSH yet.");
  EXPECT_EQ(Shown(), local);

  // A local pair chosen again: the actions are back.
  Fill();
  EXPECT_EQ(Shown(), local);
  EXPECT_TRUE(dialog_.Control(kIdCopyRight)->isEnabled());
  EXPECT_FALSE(dialog_.RefusedOverSsh(kIdCopyRight, Notify::kClicked));
}

TEST_F(FarWindowTest, AFarSideThatCannotBeReachedIsSaidInSshsWordsWithNoRows) {
  Open();
  Put(left() + "/a", t_);
  Put(right() + "/a", t_);
  const struct Case {
    std::string ssh, program, right, says;
  } cases[] = {
      {sshd_->SshCommand(false), VANTORO_COMPARE, At(right()), "Host key verification failed"},
      {sshd_->SshCommand(), dir_ / "no such program", At(right()), "no such program"},
      {sshd_->SshCommand(), VANTORO_COMPARE,
       "ssh://" + std::string(TestSshd::Host()) + ":1" + right(), "Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Fill();
    ASSERT_EQ(dialog_.Rows().Count(), 1u);
    Reach(c.ssh, c.program);
    Fill(left(), c.right);
    const std::string said = dialog_.StatusText().toStdString();
    EXPECT_NE(said.find("cannot be reached"), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(dialog_.Rows().Count(), 0u);
  }
}

}  // namespace
