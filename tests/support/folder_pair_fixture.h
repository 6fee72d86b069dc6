// Two folders shown side by side as the window shows them (their rows in
// two columns), a start folder of their own for the backup tree, and today
// fixed at 8 December 2017, noon UTC.
#pragma once

#include <sys/stat.h>

#include <string>

#include "compare/entry_line.h"
#include "compare/row_set.h"
#include "compare/view_rows.h"
#include "platform/os/os_calls.h"
#include "runtime/core/variable_store.h"
#include "support/fixed_clock.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

class FolderPairTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_EQ(SetVariable(kGroupSettings, kItemLanguage, Lit("EN")), kOk);
    ASSERT_EQ(SetVariable(kGroupSettings, kItemStartFolder, View(start_.path())), kOk);
    ASSERT_EQ(mkdir(left_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(right_.c_str(), 0755), 0);
  }
  void Put(const std::string& path, const std::string& bytes, std::int64_t stamp) {
    ASSERT_TRUE(WriteFile(path, bytes));
    ASSERT_TRUE(SetModified(path, stamp));
  }
  // Fills the rows as the window does.
  void Fill() { (void)FillRowSet(View(left_), View(right_), &rows_); }
  // The line a column (0 left, 1 right) shows for a row, rendered from its
  // record; every column's lines.
  std::string Line(int side, std::uint32_t row) {
    std::string line;
    if (row < rows_.Count()) {
      EXPECT_EQ(AppendRowLine(rows_.rows[row], rows_.Name(row), side == 0 ? kSideLeft : kSideRight,
                              &cache_, &line),
                kOk);
    }
    return line;
  }
  std::vector<std::string> Lines(int side) {
    std::vector<std::string> lines;
    for (std::uint32_t i = 0; i < rows_.Count(); ++i) lines.push_back(Line(side, i));
    return lines;
  }
  // The name a column shows for a row ("" where it shows no line).
  std::string Name(int side, std::uint32_t row) const {
    if (row >= rows_.Count() || !Shown(rows_.rows[row], side == 0)) return "";
    return std::string(rows_.Name(row));
  }
  // A row's marker, as its text (" >> "), from its record.
  std::string Mark(std::uint32_t row) const {
    return row < rows_.Count() ? Text(MarkerText(rows_.rows[row].marker)) : "<none>";
  }
  // Where today's backup of a file of a folder lands.
  std::string Backup(const std::string& folder, const std::string& name) const {
    return start_.path() + "/Backups" + folder + "/" + kFixedDay + "/" + name;
  }
  std::string Detail() const { return Text(GetVariable(kGroupMessages, kItemDetailLog)); }

  ScopedTimeZone tz_{"UTC"};
  TempDir start_, dir_;
  const std::string left_ = dir_ / "left", right_ = dir_ / "right";
  RowSet rows_;
  LineCache cache_;
  const std::int64_t t_ = 1489573353;
  ScopedFixedClock now_;
};
