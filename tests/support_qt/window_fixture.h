// A window over a running runtime, as every window test uses it: the
// language "EN", scripted prompts, a start folder of its own (the process
// runs there while the test does, as the program runs in its data folder:
// the Goto history, the language module and the backup tree), two folders
// to compare, and one clock: today is 8 December 2017, noon UTC, for the
// backup tree's dated folders and for every date the test computes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <ctime>
#include <string>

#include "app/vantoro_dlg.h"
#include "compare/entry_line.h"
#include "platform/os/os_calls.h"
#include "platform/ui/scripted_prompts.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "runtime/messages/catalog.h"
#include "support/fixed_clock.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

class WindowFixture : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ResetLanguageModule();
    ASSERT_EQ(SetVariable(kGroupSettings, kItemLanguage, Lit("EN")), kOk);
    ASSERT_NE(getcwd(here_, sizeof here_), nullptr);
    ASSERT_EQ(chdir(start_.path().c_str()), 0);
    ASSERT_EQ(mkdir(left().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(right().c_str(), 0755), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(here_), 0);
    ResetLanguageModule();
    RuntimeTest::TearDown();
  }
  // Opens the window as the program does: start folder, history, entry 1
  // (listed on the worker: the entry's rows are shown on return).
  void Open() {
    dialog_.Create();
    WaitForWork();
  }
  std::string left() const { return dir_ / "left"; }
  std::string right() const { return dir_ / "right"; }
  void Put(const std::string& path, std::int64_t stamp, const std::string& bytes = "x") {
    ASSERT_TRUE(WriteFile(path, bytes));
    ASSERT_TRUE(SetModified(path, stamp));
  }
  // Shows two folders, as choosing them does, once their listing on the
  // worker has ended.
  void Fill(const std::string& l, const std::string& r) {
    dialog_.FillViews(View(l), View(r));
    WaitForWork();
    EXPECT_EQ(MarkArea(), 0);
  }
  void Fill() { Fill(left(), right()); }
  // Where a file of a folder is backed up today (the fixture's clock).
  std::string Backup(const std::string& folder, const std::string& name) const {
    return start_.path() + "/Backups" + folder + "/" + kFixedDay + "/" + name;
  }
  // Waits until the work the window runs off its thread (if any) has ended
  // and its result is shown.
  void WaitForWork() { WaitForWork(dialog_); }
  static void WaitForWork(const CVantoroDlg& window) {
    EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.Busy(); }, 120000));
  }
  // Gives a command as the window's controls do, and waits for its work.
  void Run(int id, Notify code) {
    dialog_.Dispatch(id, code);
    WaitForWork();
  }
  // A row's marker, as its text (" >> "), from its record.
  std::string Mark(std::uint32_t row) const {
    const RowSet& rows = dialog_.Rows();
    return row < rows.Count() ? Text(MarkerText(rows.rows[row].marker)) : "<none>";
  }

  char here_[4096] = {};
  ScopedTimeZone tz_{"UTC"};
  TempDir start_, dir_;
  ScopedFixedClock clock_;
  ScriptedPrompts prompts_;
  CVantoroDlg dialog_;
  const std::int64_t t_ = 1489573353;  // 2017-03-15 10:22:33 UTC
};
