#include "compare/entry_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/files/file_queries.h"
#include "compare/listing.h"
#include "compare/size_field.h"
#include "compare/view_rows.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"
#include "runtime/text/dates.h"
#include "runtime/text/format.h"
#include "runtime/text/masks.h"
#include "runtime/text/strings.h"
#include "support/os_faults.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

namespace {

// Two folders under a temporary directory, with files whose modified times
// are set to the second, in a fixed time zone.
class EntryLineTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_EQ(SetVariable(kGroupSettings, kItemLanguage, Lit("EN")), kOk);
    ASSERT_EQ(mkdir(left().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(right().c_str(), 0755), 0);
  }
  std::string left() const { return dir_ / "left"; }
  std::string right() const { return dir_ / "right"; }
  void Put(const std::string& folder, const std::string& name, std::int64_t stamp,
           const std::string& bytes = "x") {
    ASSERT_TRUE(WriteFile(folder + "/" + name, bytes));
    ASSERT_TRUE(SetModified(folder + "/" + name, stamp));
  }
  // The line of a row for a side, and its marker, over fresh listings.
  std::string Line(std::uint16_t row, std::uint8_t side, StatusMarker* marker = nullptr,
                   StrDesc adapted = kAdaptedFolder) {
    const AreaMark mark = MarkArea();
    const StrDesc l = ListFolder(View(left()), kArchiveMask);
    const StrDesc r = ListFolder(View(right()), kArchiveMask);
    const AreaMark lists = MarkArea();
    const EntryLine e = BuildEntryLine(View(left()), View(right()), l, r, row, side, adapted);
    EXPECT_TRUE(OneNewString(lists, e.line));
    if (marker != nullptr) *marker = e.marker;
    std::string text = Text(e.line);
    ReleaseArea(mark);
    return text;
  }
  ScopedTimeZone tz_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  TempDir dir_;
};

std::string Pad(const std::string& name) { return name + std::string(38 - name.size(), ' '); }

// The line a column shows for a row record.
std::string Render(const Row& row, std::string_view name, std::uint8_t side) {
  LineCache cache;
  std::string line;
  EXPECT_EQ(AppendRowLine(row, name, side, &cache, &line), kOk);
  return line;
}

// Every row of two folders as "left line|right line|marker".
std::vector<std::string> RowTexts(const std::string& left, const std::string& right,
                                  RowPass* pass = nullptr) {
  RowSet rows;
  const RowPass done = FillRowSet(View(left), View(right), &rows);
  if (pass != nullptr) *pass = done;
  std::vector<std::string> texts;
  for (const Row& row : rows.rows) {
    texts.push_back(Render(row, rows.Name(row), kSideLeft) + "|" +
                    Render(row, rows.Name(row), kSideRight) + "|" + std::to_string(row.marker));
  }
  return texts;
}

// Sets a file's modification instant to the nanosecond.
void SetInstant(const std::string& path, std::int64_t sec, std::int64_t nsec) {
  const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

TEST_F(EntryLineTest, TheReadmeExample) {
  Put(left(), "readme.txt", LocalStamp(2017, 3, 15, 10, 22, 33), std::string(1234, 'r'));
  Put(right(), "readme.txt", LocalStamp(2017, 3, 14, 9, 0, 0), "old");
  StatusMarker marker;
  EXPECT_EQ(Line(1, kSideLeft, &marker),
            " readme.txt" + std::string(28, ' ') + "  1,234  03-15-17  10:22  >> ");
  EXPECT_EQ(marker, kMarkerLeftNewer);
  EXPECT_EQ(Line(1, kSideRight, &marker),
            " " + Pad("readme.txt") + "      3  03-14-17  09:00  >> ");
  EXPECT_EQ(marker, kMarkerLeftNewer);
}

// Two copies are compared by their modification instants: equal when at
// most 2,000 ms apart, else the later one is newer, whatever the time zone,
// the clock change or the midnight between them; copies of one time whose
// sizes differ are " != ", never " == ".
TEST_F(EntryLineTest, CopiesCompareByTheirInstants) {
  struct Case {
    const char* what;
    std::int64_t left_sec, left_nsec, right_sec, right_nsec;
    StatusMarker marker;
  } cases[] = {
      // 2017-03-15 10:22:31 and :33 UTC, and :30 against :33.
      {"two seconds", 1489573351, 0, 1489573353, 0, kMarkerEqual},
      {"three seconds", 1489573350, 0, 1489573353, 0, kMarkerRightNewer},
      {"two seconds and a nanosecond", 1489573353, 1, 1489573351, 0, kMarkerLeftNewer},
      {"1.9 s within one second's stamp", 1489573351, 50000000, 1489573352, 950000000,
       kMarkerEqual},
      // Across New York's midnight (2024-11-02 00:00 EDT is 04:00 UTC):
      // 1.5 s apart and 0.5 s apart are equal, 2.5 s apart is not.
      {"1.5 s across midnight", 1730433599, 500000000, 1730433601, 0, kMarkerEqual},
      {"0.5 s across midnight", 1730433599, 800000000, 1730433600, 300000000, kMarkerEqual},
      {"2.5 s across midnight", 1730433601, 0, 1730433598, 500000000, kMarkerLeftNewer},
      // The autumn change (2024-11-03, 02:00 EDT back to 01:00 EST): left at
      // 05:59:59 UTC (01:59:59 EDT), right 31 s later at 06:00:30 UTC (01:00:30
      // EST, an earlier time of day): the right copy is the newer one.
      {"autumn clock change", 1730613599, 0, 1730613630, 0, kMarkerRightNewer},
      // The spring change (2024-03-10, 02:00 EST to 03:00 EDT): 01:59:59 EST
      // and 03:00:01 EDT are two seconds apart.
      {"spring clock change", 1710053999, 0, 1710054001, 0, kMarkerEqual},
      {"before 1970", -100, 0, -50, 0, kMarkerRightNewer},
  };
  for (const char* tz : {"America/New_York", "UTC", "Asia/Kolkata", "Pacific/Chatham",
                         "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    ScopedTimeZone zone(tz);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tz) + ": " + c.what);
      for (const bool same_size : {true, false}) {
        SCOPED_TRACE(same_size ? "same size" : "different sizes");
        Put(left(), "f", 0, "small");
        Put(right(), "f", 0, same_size ? "SMALL" : "a larger copy");
        SetInstant(left() + "/f", c.left_sec, c.left_nsec);
        SetInstant(right() + "/f", c.right_sec, c.right_nsec);
        const StatusMarker expected =
            !same_size && c.marker == kMarkerEqual ? kMarkerSameTimeDiffers : c.marker;
        StatusMarker marker;
        Line(1, kSideLeft, &marker);  // one row, as a copy rebuilds it
        EXPECT_EQ(marker, expected);
        const std::vector<std::string> texts = RowTexts(left(), right());  // the view's pass
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].substr(texts[0].rfind('|') + 1), std::to_string(expected));
      }
    }
  }
  // The runtime's comparison of local dates and times of day is unchanged.
  EXPECT_EQ(CompareStamps(20170315, 2147483000, 20170315, 2147483000, 2000), 0);
  EXPECT_EQ(CompareStamps(20170315, 1000, 20170314, 86399000, 2000), 1);
}

// Lines rendered one after the other share what they converted: the local
// date and time of a stamp worked out from its hour's offset is exactly what
// a fresh conversion gives, across the clock changes of several zones, the
// midnights, before 1970 and past 9999.
TEST_F(EntryLineTest, SharedConversionsGiveTheSameLines) {
  std::vector<std::int64_t> stamps = {-1, 0, 1, 253402300799, 253402300800, 4102444800};
  for (const std::int64_t change : {1730613600LL, 1710054000LL, 1711846800LL, 1729990800LL,
                                    1696082400LL, 1680969600LL}) {
    for (std::int64_t t = change - 7300; t < change + 7300; t += 37) stamps.push_back(t);
  }
  for (std::int64_t t = 1489536000 - 4000; t < 1489536000 + 4000; t += 11) stamps.push_back(t);
  for (const char* tz : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe",
                         "Pacific/Chatham", "Asia/Kolkata", "UTC"}) {
    ScopedTimeZone zone(tz);
    LineCache shared;
    for (const std::int64_t t : stamps) {
      Row row;
      row.left_shown = true;
      row.left.present = true;
      row.left.mtime_sec = t;
      row.marker = kMarkerLeftOnly;
      std::string fast, fresh;
      LineCache own;
      ASSERT_EQ(AppendRowLine(row, "f", kSideLeft, &shared, &fast), kOk);
      ASSERT_EQ(AppendRowLine(row, "f", kSideLeft, &own, &fresh), kOk);
      ASSERT_EQ(fast, fresh) << tz << " " << t;
    }
  }
}

// The right column shows the right file, also on a " == " row: its own size
// and time, never the left file's.
TEST_F(EntryLineTest, EachColumnShowsItsOwnFile) {
  const std::int64_t t = LocalStamp(2017, 3, 15, 10, 22, 0);
  Put(left(), "f", t, std::string(6, 'l'));
  Put(right(), "f", t + 60, std::string(500000, 'r'));
  SetInstant(right() + "/f", t + 1, 0);  // within two seconds, but other bytes: " != "
  const std::vector<std::string> texts = RowTexts(left(), right());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], " " + Pad("f") + "      6  03-15-17  10:22  != |" + " " + Pad("f") +
                          "500,000  03-15-17  10:22  != |" +
                          std::to_string(kMarkerSameTimeDiffers));
  StatusMarker marker;
  EXPECT_EQ(Line(1, kSideRight, &marker), " " + Pad("f") + "500,000  03-15-17  10:22  != ");
  EXPECT_EQ(marker, kMarkerSameTimeDiffers);
}

TEST_F(EntryLineTest, OneSidedNamesAndExactCase) {
  const std::int64_t t = LocalStamp(2017, 3, 15, 10, 0, 0);
  Put(left(), "Readme.txt", t);
  Put(left(), "only-left", t);
  Put(right(), "README.TXT", t);
  Put(right(), "only-right", t);
  // Rows: the left names (Readme.txt, only-left), then the right-only ones.
  StatusMarker marker;
  EXPECT_EQ(Line(1, kSideLeft, &marker).substr(1, 10), "Readme.txt");
  EXPECT_EQ(marker, kMarkerLeftOnly);  // names match byte for byte, case included
  EXPECT_EQ(Line(1, kSideRight), "");
  EXPECT_EQ(Line(2, kSideLeft).substr(64), " ++ ");
  EXPECT_EQ(Line(3, kSideLeft), "");
  EXPECT_EQ(Line(3, kSideRight, &marker).substr(1, 10), "README.TXT");
  EXPECT_EQ(marker, kMarkerRightOnly);
  EXPECT_EQ(Line(4, kSideRight).substr(0, 11), " only-right");
  EXPECT_EQ(Line(4, kSideRight).substr(64), " XX ");
  EXPECT_EQ(Line(5, kSideRight, &marker), "");
}

// Only a regular file is a copy: whatever else stands under the same name
// on the other side (a folder, a FIFO, a dangling link) leaves the file
// one-sided, in the prepared pass of the view and in a single row alike. A
// link to a file is the file.
TEST_F(EntryLineTest, OnlyRegularFilesAreCopies) {
  const std::int64_t t = LocalStamp(2017, 3, 15, 10, 0, 0);
  enum Kind { kFolder, kFifo, kDanglingLink, kLinkToFile };
  struct Case {
    Kind kind;
    bool file_on_left;
    StatusMarker marker;
  } cases[] = {
      {kFolder, true, kMarkerLeftOnly},       {kFolder, false, kMarkerRightOnly},
      {kFifo, true, kMarkerLeftOnly},         {kFifo, false, kMarkerRightOnly},
      {kDanglingLink, true, kMarkerLeftOnly}, {kDanglingLink, false, kMarkerRightOnly},
      {kLinkToFile, true, kMarkerEqual},      {kLinkToFile, false, kMarkerEqual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "kind " << c.kind << (c.file_on_left ? " right" : " left"));
    TempDir dir;
    const std::string l = dir / "l", r = dir / "r";
    ASSERT_EQ(mkdir(l.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    const std::string& file_side = c.file_on_left ? l : r;
    const std::string other = (c.file_on_left ? r : l) + "/y";
    Put(file_side, "y", t);
    switch (c.kind) {
      case kFolder:
        ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
        break;
      case kFifo:
        ASSERT_EQ(mkfifo(other.c_str(), 0644), 0);
        break;
      case kDanglingLink:
        ASSERT_EQ(symlink("nowhere", other.c_str()), 0);
        break;
      case kLinkToFile:
        ASSERT_EQ(symlink((file_side + "/y").c_str(), other.c_str()), 0);
        break;
    }
    ASSERT_TRUE(SetModified(other, t) || c.kind == kDanglingLink);
    RowPass pass{};
    const std::vector<std::string> texts = RowTexts(l, r, &pass);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].back() - '0', c.marker) << texts[0];
    EXPECT_EQ(pass.all_equal, c.marker == kMarkerEqual);
    const std::string marker_text = Text(MarkerText(c.marker));
    const std::size_t bar = texts[0].find('|');
    const std::string left_line = texts[0].substr(0, bar);
    const std::string right_line = texts[0].substr(bar + 1, texts[0].rfind('|') - bar - 1);
    if (c.marker == kMarkerEqual) {
      EXPECT_EQ(left_line.substr(64), marker_text);
      EXPECT_EQ(right_line, left_line);
    } else if (c.file_on_left) {
      EXPECT_EQ(left_line.substr(64), marker_text);
      EXPECT_EQ(right_line, "");
    } else {
      EXPECT_EQ(left_line, "");
      EXPECT_EQ(right_line.substr(64), marker_text);
    }
    // The single row that a copy rebuilds agrees: with both lists holding the
    // name, a file on the left only is " ++ ", one on the right only leaves
    // no left copy (255).
    const StatusMarker single =
        c.marker == kMarkerEqual ? kMarkerEqual : (c.file_on_left ? kMarkerLeftOnly : kMarkerNone);
    const AreaMark mark = MarkArea();
    for (std::uint8_t side : {kSideLeft, kSideRight}) {
      const EntryLine e =
          BuildEntryLine(View(l), View(r), Lit("y"), Lit("y"), 1, side, EmptyDesc());
      EXPECT_EQ(e.marker, single);
      ReleaseArea(mark);
    }
  }
}

TEST_F(EntryLineTest, AnAdaptedCopyMarksADifferingPair) {
  const std::int64_t old_time = LocalStamp(2017, 3, 14, 10, 0, 0);
  const std::int64_t new_time = LocalStamp(2017, 3, 15, 10, 0, 0);
  for (const char* name : {"in-left-adap", "in-right-adap", "in-cwd", "plain", "equal"}) {
    Put(left(), name, new_time);
    Put(right(), name, std::string(name) == "equal" ? new_time : old_time);
  }
  ASSERT_EQ(mkdir((left() + "/Adap").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((right() + "/Adap").c_str(), 0755), 0);
  Put(left() + "/Adap", "in-left-adap", old_time);
  Put(left() + "/Adap", "equal", old_time);
  Put(right() + "/Adap", "in-right-adap", old_time);
  ASSERT_EQ(mkdir((dir_ / "cwd").c_str(), 0755), 0);
  Put(dir_ / "cwd", "in-cwd", old_time);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir((dir_ / "cwd").c_str()), 0);
  // Sorted rows: equal, in-cwd, in-left-adap, in-right-adap, plain.
  const StatusMarker expected[] = {kMarkerEqual, kMarkerAdapted, kMarkerAdapted, kMarkerAdapted,
                                   kMarkerLeftNewer};
  for (std::uint16_t row = 1; row <= 5; ++row) {
    StatusMarker marker;
    Line(row, kSideLeft, &marker);
    EXPECT_EQ(marker, expected[row - 1]) << row;
  }
  // Adapted folders and a current folder that cannot be read are asked name
  // by name: an adapted copy is never missed (and the bulk copies never take
  // such a pair for a newer one). A folder that cannot even be searched gives
  // no answer: a row that needs one shows " ## " (a copy may be there, so no
  // copy is invited over it), and the rows' pass names that folder.
  const auto opendir_fails = [](const InjectedCall& c, const char* part) {
    return std::strcmp(c.call, "opendir") == 0 && c.path != nullptr &&
           std::strstr(c.path, part) != nullptr;
  };
  const auto statx_fails = [](const InjectedCall& c, const char* part) {
    return std::strcmp(c.call, "statx") == 0 && c.path != nullptr &&
           std::strstr(c.path, part) != nullptr;
  };
  // The current folder read whole, and a name looked up there (no folder
  // part, and not a listing's query, which names its folder's descriptor).
  const auto cwd_read = [](const InjectedCall& c) {
    return std::strcmp(c.call, "opendir") == 0 && c.path != nullptr &&
           std::strcmp(c.path, ".") == 0;
  };
  const auto cwd_lookup = [](const InjectedCall& c) {
    return std::strcmp(c.call, "statx") == 0 && c.fd == AT_FDCWD && c.path != nullptr &&
           std::strchr(c.path, '/') == nullptr;
  };
  constexpr ListOutcome kRead = ListOutcome::kListed, kUnsure = ListOutcome::kUnreadable;
  struct Case {
    const char* what;
    FaultRule rule;
    StatusMarker markers[5];
    ListOutcome outcomes[3];  // left Adap, right Adap, current folder
  } cases[] = {
      {"unreadable, searchable",
       [&](const InjectedCall& c) { return opendir_fails(c, "/Adap") || cwd_read(c) ? EACCES : 0; },
       {expected[0], expected[1], expected[2], expected[3], expected[4]},
       {kRead, kRead, kRead}},
      {"both Adap unsearchable",
       [&](const InjectedCall& c) {
         return opendir_fails(c, "/Adap") || statx_fails(c, "/Adap/") ? EACCES : 0;
       },
       {kMarkerEqual, kMarkerAdapted, kMarkerAdapted, kMarkerAdapted, kMarkerAdapted},
       {kUnsure, kUnsure, kRead}},
      {"left Adap unsearchable",
       [&](const InjectedCall& c) {
         return opendir_fails(c, "left/Adap") || statx_fails(c, "left/Adap/") ? EIO : 0;
       },
       {kMarkerEqual, kMarkerAdapted, kMarkerAdapted, kMarkerAdapted, kMarkerAdapted},
       {kUnsure, kRead, kRead}},
      {"current folder unsearchable",
       [&](const InjectedCall& c) { return cwd_read(c) || cwd_lookup(c) ? EACCES : 0; },
       {kMarkerEqual, kMarkerAdapted, kMarkerAdapted, kMarkerAdapted, kMarkerAdapted},
       {kRead, kRead, kUnsure}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFaults faults(c.rule);
    for (std::uint16_t row = 1; row <= 5; ++row) {
      StatusMarker marker;
      Line(row, kSideLeft, &marker);
      EXPECT_EQ(marker, c.markers[row - 1]) << "row " << row;
    }
    std::vector<StatusMarker> markers;
    RowSet rows;
    const RowPass pass = FillRowSet(View(left()), View(right()), &rows);
    for (const Row& row : rows.rows) markers.push_back(row.marker);
    EXPECT_EQ(markers, std::vector<StatusMarker>(c.markers, c.markers + 5));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass.adapted[i].outcome, c.outcomes[i]) << i;
    EXPECT_EQ(pass.adapted[0].folder, left() + "/Adap");
    EXPECT_EQ(pass.adapted[2].folder, ".");  // no start folder: the current one
  }
  StatusMarker marker;
  Line(3, kSideLeft, &marker, EmptyDesc());  // no adapted folder: the search is off
  EXPECT_EQ(marker, kMarkerLeftNewer);
  ASSERT_EQ(chdir(here), 0);
}

TEST_F(EntryLineTest, FixedColumnsHoldLongAndUtf8Names) {
  const std::int64_t t = LocalStamp(2017, 3, 15, 10, 22, 59);
  const std::string n38(38, 'a');
  const std::string n45 = std::string(38, 'b') + "-extra!";
  const std::string utf8 = "caf\xc3\xa9 \xc3\xbc.txt";  // 10 characters, 12 bytes
  Put(left(), n38, t, "");
  Put(left(), n45, t, std::string(999999, 'z'));
  Put(left(), utf8, t, std::string(1000000, 'z'));
  const std::string l1 = Line(1, kSideLeft);  // aaa...
  EXPECT_EQ(l1, " " + n38 + "      0  03-15-17  10:22  ++ ");
  const std::string l2 = Line(2, kSideLeft);
  EXPECT_EQ(l2, " " + n45.substr(0, 38) + "999,999  03-15-17  10:22  ++ ");
  EXPECT_EQ(Text(LineFileName(View(l2))), n45.substr(0, 38));
  const std::string l3 = Line(3, kSideLeft);
  EXPECT_EQ(l3, " " + utf8 + std::string(28, ' ') + "1000000  03-15-17  10:22  ++ ");
  EXPECT_EQ(Text(LineFileName(View(l3))), utf8);
  EXPECT_EQ(Text(LineFileName(Lit(""))), "");
  EXPECT_EQ(Text(LineFileName(Lit(" short"))), "short");
}

// The line is built in one step; it is the very text the line format gives
// for its five fields, whatever the name, the size, the day and the marker.
TEST_F(EntryLineTest, TheLineIsWhatTheLineFormatGives) {
  struct Case {
    std::string name;
    std::uint64_t size;
    std::int64_t stamp;
  } cases[] = {
      {"a", 0, LocalStamp(2017, 3, 15, 0, 0, 0)},
      {"readme.txt", 1234, LocalStamp(2017, 3, 15, 23, 59, 59)},
      {"Canci\xc3\xb3n \xe2\x82\xac.txt", 999999, LocalStamp(2001, 1, 2, 3, 4, 5)},
      {std::string(45, 'L'), 12345678, LocalStamp(2039, 12, 31, 12, 0, 0)},
      {"\xff\xfe odd bytes", 5, LocalStamp(2020, 2, 29, 6, 30, 0)},
      {std::string(37, 'x') + "\xc3\xb1" + "tail", 77, LocalStamp(2017, 6, 1, 9, 9, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir / c.name, ""));
    ASSERT_EQ(truncate((dir / c.name).c_str(), static_cast<off_t>(c.size)), 0);
    ASSERT_TRUE(SetModified(dir / c.name, c.stamp));
    const AreaMark mark = MarkArea();
    FolderSnapshot snapshot;
    ASSERT_EQ(ListFolderEntries(dir.path(), kArchiveMask, &snapshot), ListOutcome::kListed);
    ComparePass pass;
    PrepareListedPass(&pass, View(dir.path()), EmptyDesc(), &snapshot, nullptr, EmptyDesc());
    Row row;
    std::string_view name;
    ASSERT_TRUE(BuildPassRow(pass, 1, &row, &name));
    const std::string built = Render(row, name, kSideLeft);
    const std::int32_t time = static_cast<std::int32_t>(StampTime(c.stamp));
    const StrDesc fields[] = {
        NameField(View(c.name)), SizeField(c.size),
        FormatDate(DateToText(static_cast<std::int32_t>(StampDate(c.stamp))), kDateShort),
        FormatTimeOfDay(time), MarkerText(kMarkerLeftOnly)};
    EXPECT_EQ(built, Text(FormatText(kLineLimit, kLineFormat, fields)));
    // The window's columns: the same fields, without their padding; the
    // other side shows no line, so no fields.
    LineCache cache;
    LineFields shown;
    ASSERT_EQ(RowLineFields(row, kSideLeft, &cache, &shown), kOk);
    EXPECT_TRUE(shown.shown);
    const auto trimmed = [](std::string t) {
      t.erase(0, t.find_first_not_of(' '));
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    EXPECT_EQ(shown.size, trimmed(Text(fields[1])));
    EXPECT_EQ(shown.date, Text(fields[2]));
    EXPECT_EQ(shown.time, Text(fields[3]));
    EXPECT_EQ(shown.marker, kMarkerLeftOnly);
    ASSERT_EQ(RowLineFields(row, kSideRight, &cache, &shown), kOk);
    EXPECT_FALSE(shown.shown);
    EXPECT_EQ(shown.size + shown.date + shown.time, "");
    ReleaseArea(mark);
  }
}

TEST_F(EntryLineTest, SizesAboveTheMaskUseBinaryUnits) {
  struct Case {
    std::uint64_t size;
    const char* field;
  } cases[] = {
      {0, "      0"},
      {1234, "  1,234"},
      {9999999, "9999999"},
      {10000000, " 9,766K"},
      {99999ULL * 1024, "99,999K"},
      {99999ULL * 1024 + 512, "    98M"},
      {5ULL << 30, " 5,120M"},
      {200ULL << 30, "   200G"},
      {1ULL << 50, " 1,024T"},
  };
  for (const Case& c : cases) {
    const AreaMark mark = MarkArea();
    const StrDesc field = SizeField(c.size);
    EXPECT_TRUE(OneNewString(mark, field));
    EXPECT_EQ(Text(field), c.field) << c.size;
    ReleaseArea(mark);
  }
}

TEST_F(EntryLineTest, DatesTheCalendarCannotShowAreBlank) {
  Put(left(), "ancient", -86400 * 365);
  EXPECT_EQ(Line(1, kSideLeft),
            " " + Pad("ancient") + "      1" + std::string(2 + 8 + 2 + 5 + 1, ' ') + " ++ ");
}

TEST_F(EntryLineTest, APreparedPassGivesTheSameLinesAsSingleCalls) {
  const std::int64_t t = LocalStamp(2017, 3, 15, 10, 0, 0);
  for (int i = 0; i < 30; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (i % 3 != 0) Put(left(), name, t + i * 5);
    if (i % 4 != 0) Put(right(), name, t + i * 3);
  }
  ASSERT_EQ(mkdir((left() + "/sub").c_str(), 0755), 0);
  Put(right(), "sub", t);  // a right file over a left folder of the same name
  ASSERT_EQ(mkdir((left() + "/Adap").c_str(), 0755), 0);
  Put(left() + "/Adap", "f5", t);
  // Names equal once blank-padded, matched across the sides by their bytes.
  for (const char* name : {"a", "a  ", "b "}) Put(left(), name, t + 7);
  for (const char* name : {"a ", "a", "b"}) Put(right(), name, t);
  const AreaMark mark = MarkArea();
  FolderSnapshot ls, rs;
  const StrDesc l = ListFolder(View(left()), kArchiveMask, nullptr, &ls);
  const StrDesc r = ListFolder(View(right()), kArchiveMask, nullptr, &rs);
  ComparePass pass;
  PrepareListedPass(&pass, View(left()), View(right()), &ls, &rs, kAdaptedFolder);
  for (std::uint16_t i = 1; i <= 48; ++i) {
    Row row;
    std::string_view name;
    const bool there = BuildPassRow(pass, i, &row, &name);
    for (std::uint8_t side : {kSideLeft, kSideRight}) {
      const std::string fast_text = there ? Render(row, name, side) : "";
      const AreaMark inner = MarkArea();
      const EntryLine plain =
          BuildEntryLine(View(left()), View(right()), l, r, i, side, kAdaptedFolder);
      EXPECT_EQ(fast_text, Text(plain.line)) << i << " " << int(side);
      if (there) {
        EXPECT_EQ(row.marker, plain.marker) << i << " " << int(side);
      }
      ReleaseArea(inner);
    }
  }
  ReleaseArea(mark);
}

}  // namespace

namespace {

using NameFieldTest = RuntimeTest;

TEST_F(NameFieldTest, IsTheTextMaskOfThirtyEightPlaces) {
  const std::string names[] = {"",
                               "a",
                               std::string(38, 'n'),
                               std::string(45, 'l'),
                               "caf\xc3\xa9 \xc3\xbc.txt",
                               std::string(40, '\xc3') + "x",
                               "\xe2\x82\xac" + std::string(37, 'e') + "\xf0\x9f\x98\x80tail",
                               "bad\xff\xfe bytes"};
  for (const std::string& name : names) {
    const AreaMark mark = MarkArea();
    const StrDesc fast = NameField(View(name));
    EXPECT_TRUE(OneNewString(mark, fast));
    const std::string fast_text = Text(fast);
    const StrDesc masked = ApplyMask(Repeat(Lit("\\"), 38), View(name), kMaskText);
    EXPECT_EQ(fast_text, Text(masked)) << name;
    ReleaseArea(mark);
  }
}

}  // namespace

namespace {

using SizeFieldTest = RuntimeTest;

TEST_F(SizeFieldTest, IsWhatTheMasksGive) {
  std::vector<std::uint64_t> sizes = {0,      1,      9,       10,      99,     100,
                                      999,    1000,   1001,    9999,    10000,  99999,
                                      100000, 999999, 1000000, 1234567, 9999999};
  for (std::uint64_t v = 7; v < 10000000; v = v * 3 + 1) sizes.push_back(v);
  for (std::uint64_t size : sizes) {
    const AreaMark mark = MarkArea();
    const std::string fast = Text(SizeField(size));
    const std::string masked =
        Text(ApplyMask(Lit("###,###"), WholeToText(static_cast<std::int64_t>(size))));
    EXPECT_EQ(fast, masked) << size;
    ReleaseArea(mark);
  }
  for (std::uint64_t value : {98ULL, 999ULL, 1000ULL, 99999ULL, 100000ULL, 1234567ULL}) {
    const AreaMark mark = MarkArea();
    const std::string masked =
        Text(ApplyMask(Lit("##,###"), WholeToText(static_cast<std::int64_t>(value)))) + "T";
    EXPECT_EQ(Text(SizeField(value << 40)), masked) << value;
    ReleaseArea(mark);
  }
}

}  // namespace
