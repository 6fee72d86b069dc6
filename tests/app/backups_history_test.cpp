// The backups window as a history: searched as one types, sorted by any
// column, grouped by day when sorted by time, the selection kept across a
// restore; and the keep policy the main window applies after its actions.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "actions/backup_tree.h"
#include "app/backups_window.h"
#include "support_qt/window_fixture.h"

namespace {

namespace fs = std::filesystem;

// Five backups the journal does not know, each made on its dated folder's
// day (shown at the day's last second); today is 8 December 2017.
class BackupsHistoryTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Open();
    Make("docs", "12-08-17", "report.txt", 100);
    Make("docs", "12-08-17", "notes.md", 300);
    Make("pics", "12-07-17", "cat.png", 2000);
    Make("data", "11-01-17", "REPORT.log", 50);
    Make("docs", "01-02-17", "old.txt", 10);
  }
  // Where a file of the fixture's folder `sub` was; its backup of that day.
  std::string Original(const std::string& sub, const std::string& name) const {
    return dir_ / (sub + "/" + name);
  }
  std::string Made(const std::string& sub, const std::string& day, const std::string& name) const {
    return start_.path() + "/Backups" + std::string(dir_ / sub) + "/Backup(" + day + ")/" + name;
  }
  void Make(const std::string& sub, const std::string& day, const std::string& name,
            std::size_t bytes) {
    const std::string path = Made(sub, day, name);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(WriteFile(path, std::string(bytes, 'x')));
  }
  static void Wait(const BackupsWindow& window) {
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.Busy(); }, 60000));
  }
  // The shown backups' file names, top to bottom.
  static std::vector<std::string> Names(const BackupsWindow& window) {
    std::vector<std::string> names;
    for (std::size_t b : window.Shown()) {
      names.push_back(fs::path(window.Backups()[b].original).filename());
    }
    return names;
  }
  static std::vector<std::string> SelectedPaths(const BackupsWindow& window) {
    std::vector<std::string> paths;
    for (std::size_t b : window.Selected()) paths.push_back(window.Backups()[b].backup);
    return paths;
  }
};

TEST_F(BackupsHistoryTest, GroupedByDayNewestFirstUntilSortedByAnotherColumn) {
  BackupsWindow window(nullptr, start_.path());
  Wait(window);
  EXPECT_EQ(window.View()->header()->sortIndicatorSection(), BackupsWindow::kTimeColumn);
  EXPECT_EQ(window.View()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(Names(window), (std::vector<std::string>{"report.txt", "notes.md", "cat.png",
                                                     "REPORT.log", "old.txt"}));
  EXPECT_EQ(window.DayTitles(),
            (QStringList{QStringLiteral("Friday 8 December 2017 \u2014 2 backups"),
                         QStringLiteral("Thursday 7 December 2017 \u2014 1 backup"),
                         QStringLiteral("Wednesday 1 November 2017 \u2014 1 backup"),
                         QStringLiteral("Monday 2 January 2017 \u2014 1 backup")}));
  // In the view: a top row per day, its backups under it, the day's title
  // across the row.
  const QAbstractItemModel* model = window.View()->model();
  ASSERT_EQ(model->rowCount({}), 4);
  const QModelIndex today = model->index(0, 0, {});
  EXPECT_EQ(model->rowCount(today), 2);
  EXPECT_TRUE(window.View()->isExpanded(today));
  EXPECT_TRUE(window.View()->isFirstColumnSpanned(0, {}));
  EXPECT_FALSE(model->flags(today) & Qt::ItemIsSelectable);
  EXPECT_EQ(model->index(1, BackupsWindow::kFileColumn, today).data().toString().toStdString(),
            Original("docs", "notes.md"));
  EXPECT_EQ(model->index(0, BackupsWindow::kTimeColumn, today).data().toString(),
            "2017-12-08 23:59:59");

  struct Case {
    BackupsWindow::Column column;
    Qt::SortOrder order;
    std::vector<std::string> names;
    int days;  // day rows shown
  };
  const Case cases[] = {
      {BackupsWindow::kSizeColumn,
       Qt::AscendingOrder,
       {"old.txt", "REPORT.log", "report.txt", "notes.md", "cat.png"},
       0},
      {BackupsWindow::kSizeColumn,
       Qt::DescendingOrder,
       {"cat.png", "notes.md", "report.txt", "REPORT.log", "old.txt"},
       0},
      {BackupsWindow::kFileColumn,
       Qt::AscendingOrder,
       {"REPORT.log", "notes.md", "old.txt", "report.txt", "cat.png"},
       0},
      {BackupsWindow::kBackupColumn,
       Qt::AscendingOrder,
       {"REPORT.log", "old.txt", "notes.md", "report.txt", "cat.png"},
       0},
      // Every action alike ("not in the journal"): the newest first stays.
      {BackupsWindow::kActionColumn,
       Qt::AscendingOrder,
       {"report.txt", "notes.md", "cat.png", "REPORT.log", "old.txt"},
       0},
      {BackupsWindow::kTimeColumn,
       Qt::AscendingOrder,
       {"old.txt", "REPORT.log", "cat.png", "notes.md", "report.txt"},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " order " << c.order);
    window.SortBy(c.column, c.order);
    EXPECT_EQ(Names(window), c.names);
    EXPECT_EQ(window.DayTitles().size(), c.days);
    EXPECT_EQ(model->rowCount({}), c.days != 0 ? c.days : 5);
  }
  // A click on a header sorts by its column.
  window.show();
  QHeaderView* header = window.View()->header();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint on_size(header->sectionViewportPosition(BackupsWindow::kSizeColumn) +
                           header->sectionSize(BackupsWindow::kSizeColumn) / 2,
                       header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, on_size);
  EXPECT_EQ(header->sortIndicatorSection(), BackupsWindow::kSizeColumn);
  EXPECT_EQ(Names(window).front(),
            header->sortIndicatorOrder() == Qt::AscendingOrder ? "old.txt" : "cat.png");
  EXPECT_TRUE(window.DayTitles().isEmpty());
}

TEST_F(BackupsHistoryTest, TheSearchFiltersAsOneTypes) {
  BackupsWindow window(nullptr, start_.path());
  Wait(window);
  EXPECT_EQ(window.ShownText().toStdString(), "5 of 5 backups shown");
  struct Case {
    const char* typed;
    std::vector<std::string> names;
    int days;
  };
  const Case cases[] = {
      {"report", {"report.txt", "REPORT.log"}, 2},           // any case
      {"/DOCS/", {"report.txt", "notes.md", "old.txt"}, 2},  // the file's folder
      {"Backup(12-07", {"cat.png"}, 1},                      // the backup's own path
      {"notes.md", {"notes.md"}, 1},
      {"nothing like it", {}, 0},
      {"", {"report.txt", "notes.md", "cat.png", "REPORT.log", "old.txt"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    window.Search()->clear();
    QTest::keyClicks(window.Search(), QString::fromUtf8(c.typed));
    EXPECT_EQ(Names(window), c.names);
    EXPECT_EQ(window.DayTitles().size(), c.days);
    EXPECT_EQ(window.ShownText(), QStringLiteral("%1 of 5 backups shown").arg(c.names.size()));
  }
  // Each key narrows the list: "o" matches all five (the fixture's
  // folders hold one), "old" only old.txt.
  window.Search()->clear();
  QTest::keyClick(window.Search(), Qt::Key_O);
  EXPECT_EQ(window.Shown().size(), 5u);
  QTest::keyClicks(window.Search(), QStringLiteral("ld"));
  EXPECT_EQ(Names(window), (std::vector<std::string>{"old.txt"}));
  EXPECT_EQ(window.ShownText().toStdString(), "1 of 5 backups shown");
  // The days count only what is shown.
  window.Search()->setText("docs/");
  EXPECT_EQ(window.DayTitles().front(), QStringLiteral("Friday 8 December 2017 \u2014 2 backups"));
}

TEST_F(BackupsHistoryTest, ARestoreKeepsTheSelectionAndTheSearchAndShowsTheSelected) {
  // Enough backups of today that the older ones lie below the view's fold.
  for (int i = 0; i < 60; ++i) Make("fill", "12-08-17", "f" + std::to_string(i) + ".txt", 1);
  // A file in the place of notes.md: restoring saves it first, a new backup.
  fs::create_directories(fs::path(Original("docs", "notes.md")).parent_path());
  ASSERT_TRUE(WriteFile(Original("docs", "notes.md"), "now"));
  BackupsWindow window(nullptr, start_.path());
  window.resize(700, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Wait(window);
  window.Search()->setText("docs");
  ASSERT_EQ(window.Shown().size(), 3u);
  window.Search()->clear();
  std::vector<std::size_t> chosen;
  for (std::size_t b = 0; b < window.Backups().size(); ++b) {
    const std::string name = fs::path(window.Backups()[b].original).filename();
    if (name == "notes.md" || name == "REPORT.log") chosen.push_back(b);
  }
  window.SelectBackups(chosen);
  const std::vector<std::string> selected = SelectedPaths(window);
  ASSERT_EQ(selected.size(), 2u);
  window.View()->scrollToTop();
  window.Restore({});
  Wait(window);
  EXPECT_EQ(window.StatusText().toStdString(), "Restored 2 of 2.");
  EXPECT_EQ(ReadFile(Original("docs", "notes.md")), std::string(300, 'x'));
  EXPECT_EQ(ReadFile(Original("data", "REPORT.log")), std::string(50, 'x'));
  // The list has one backup more (what stood at notes.md), and the same two
  // are selected, the first of them in view.
  EXPECT_EQ(window.Backups().size(), 5u + 60u + 1u);
  EXPECT_EQ(SelectedPaths(window), selected);
  const QModelIndex current = window.View()->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_TRUE(window.View()->selectionModel()->isSelected(current));
  EXPECT_TRUE(window.View()->viewport()->rect().intersects(window.View()->visualRect(current)));

  // With a search typed and a column sorted, both stay through a restore.
  window.Search()->setText("REPORT");
  window.SortBy(BackupsWindow::kSizeColumn, Qt::AscendingOrder);
  std::size_t log = 0;
  for (std::size_t b : window.Shown()) {
    if (window.Backups()[b].backup == Made("data", "11-01-17", "REPORT.log")) log = b;
  }
  window.SelectBackups({log});
  window.Restore({});
  Wait(window);
  EXPECT_EQ(SelectedPaths(window),
            std::vector<std::string>{Made("data", "11-01-17", "REPORT.log")});
  EXPECT_EQ(window.Search()->text().toStdString(), "REPORT");
  EXPECT_EQ(window.View()->header()->sortIndicatorSection(), BackupsWindow::kSizeColumn);
  EXPECT_EQ(Names(window).front(), "REPORT.log");  // 50 bytes, before report.txt
}

TEST_F(BackupsHistoryTest, RemoveOlderThanCountsTwentyFourHourDaysFromNow) {
  BackupsWindow window(nullptr, start_.path());
  Wait(window);
  // Now is 8 December noon: the backup of 7 December (at 23:59:59) is
  // twelve hours old, not a day; that of 1 November is more than a day.
  window.Days()->setValue(1);
  prompts_.Answer(PromptButton::kYes);
  window.RemoveOld();
  Wait(window);
  ASSERT_FALSE(prompts_.boxes().empty());
  EXPECT_NE(
      prompts_.boxes().back().text.find(
          u"Remove 2 backups (60 bytes) older than 1 days? Ages count in 24-hour days from now."),
      std::u16string::npos)
      << QString::fromStdU16String(prompts_.boxes().back().text).toStdString();
  EXPECT_EQ(Names(window), (std::vector<std::string>{"report.txt", "notes.md", "cat.png"}));
}

TEST_F(BackupsHistoryTest, TheKeepPolicyIsRememberedAndRemovesOnlyWhatItDoesNotKeep) {
  EXPECT_EQ(ApplyBackupPolicy(start_.path()).toStdString(), "");  // off by default: nothing goes
  {
    BackupsWindow window(nullptr, start_.path());
    Wait(window);
    EXPECT_FALSE(window.KeepDays()->isChecked());
    EXPECT_FALSE(window.KeepSize()->isChecked());
    window.KeepDaysValue()->setValue(30);
    window.KeepDays()->setChecked(true);
  }
  const QSettings settings(QString::fromStdString(start_.path() + "/view.ini"),
                           QSettings::IniFormat);
  EXPECT_EQ(settings.value("backups/keep_days").toInt(), 30);
  EXPECT_EQ(settings.value("backups/keep_gb").toInt(), 0);
  {
    BackupsWindow window(nullptr, start_.path());
    Wait(window);
    EXPECT_TRUE(window.KeepDays()->isChecked());
    EXPECT_EQ(window.KeepDaysValue()->value(), 30);
  }
  // Applied as the main window applies it: off its thread, the line handed back.
  QWidget main_window;
  QStringList said;
  bool done = false;
  ASSERT_TRUE(StartBackupUpkeep(&main_window, start_.path(), [&](const QStringList& lines) {
    said = lines;
    done = true;
  }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
  EXPECT_EQ(said, QStringList{"Backups: removed 2 older than 30 days (60 bytes)"});
  EXPECT_FALSE(fs::exists(Made("docs", "01-02-17", "old.txt")));
  EXPECT_FALSE(fs::exists(Made("data", "11-01-17", "REPORT.log")));
  EXPECT_FALSE(fs::exists(fs::path(Made("data", "11-01-17", "REPORT.log")).parent_path()));
  for (const auto& [sub, day, name] :
       {std::tuple{"docs", "12-08-17", "report.txt"}, std::tuple{"docs", "12-08-17", "notes.md"},
        std::tuple{"pics", "12-07-17", "cat.png"}}) {
    EXPECT_TRUE(fs::exists(Made(sub, day, name))) << name;
  }
  // Nothing more to remove: nothing said.
  EXPECT_EQ(ApplyBackupPolicy(start_.path()).toStdString(), "");
}

TEST(BackupKeepTest, TooOldByTwentyFourHourDaysThenTheOldestBeyondTheBytes) {
  const std::int64_t now = 1512734400;  // 8 December 2017, noon UTC
  std::vector<BackupEntry> backups;     // newest first
  for (const auto& [name, age, size] :
       {std::tuple{"a", 3600, 100}, std::tuple{"b", 2 * 86400, 300},
        std::tuple{"c", 10 * 86400, 2000}, std::tuple{"d", 40 * 86400, 50}}) {
    BackupEntry entry;
    entry.backup = name;
    entry.time = now - age;
    entry.size = static_cast<std::uint64_t>(size);
    backups.push_back(entry);
  }
  struct Case {
    BackupKeep keep;
    const char* too_old;
    const char* beyond_size;
  };
  const Case cases[] = {
      {{}, "", ""},  // off
      {{true, 5, false, 0}, "cd", ""},
      {{true, 10, false, 0}, "d", ""},  // exactly ten days old is kept
      {{true, 0, false, 0}, "abcd", ""},
      {{false, 0, true, 400}, "", "cd"},   // a and b fill the 400 bytes
      {{false, 0, true, 399}, "", "bcd"},  // then every older one goes
      {{false, 0, true, 0}, "", "abcd"},
      {{true, 30, true, 150}, "d", "bc"},
  };
  const auto names = [](const std::vector<BackupEntry>& list) {
    std::string out;
    for (const BackupEntry& e : list) out += e.backup;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keep.by_age << " " << c.keep.days << " " << c.keep.by_size
                                    << " " << c.keep.bytes);
    const BackupsNotKept beyond = BackupsBeyond(backups, c.keep, now);
    EXPECT_EQ(names(beyond.too_old), c.too_old);
    EXPECT_EQ(names(beyond.beyond_size), c.beyond_size);
  }
}

TEST(BackupTreeHintTest, SaidOnlyBeyondOneGigabyte) {
  EXPECT_EQ(BackupTreeHint(0).toStdString(), "");
  EXPECT_EQ(BackupTreeHint(1ull << 30).toStdString(), "");
  EXPECT_EQ(BackupTreeHint(6657199308ull),
            QStringLiteral("Backups hold 6.2 GB: Edit > Backups\u2026"));
}

}  // namespace
