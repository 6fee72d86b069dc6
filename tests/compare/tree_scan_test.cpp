// The whole trees against a small reference model: every file and folder of
// both trees, walked by the standard library without following links, with
// the marker each should show.
#include "compare/tree_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compare/entry_line.h"
#include "platform/os/work_meter.h"
#include "runtime/memory/string_area.h"
#include "support/call_gate.h"
#include "support/folder_pair_fixture.h"
#include "support/os_faults.h"

namespace {

namespace fs = std::filesystem;

using Markers = std::map<std::string, std::string>;  // path ("a/b/" for a folder) -> marker

std::string MarkerOf(StatusMarker m) {
  return m == kMarkerDiffersInside ? " <> " : Text(MarkerText(m));
}

// What the scan shows: every row by its path.
Markers Shown(const TreeScan& tree) {
  Markers shown;
  for (std::size_t i = 0; i < tree.folders.size(); ++i) {
    const TreeFolder& f = tree.folders[i];
    if (i != 0) shown[f.path + "/"] = MarkerOf(f.marker);
    for (const Row& row : f.files.rows) {
      shown[(f.path.empty() ? "" : f.path + "/") + std::string(f.files.Name(row))] =
          MarkerOf(row.marker);
    }
  }
  return shown;
}

// The reference model: files (links to files included) by presence and
// modification time (equal within 2 s), folders (links to folders are
// folders never entered) by presence and what differs below them.
class Model {
 public:
  Model(const std::string& left, const std::string& right) {
    Walk(left, "", 0);
    Walk(right, "", 1);
  }
  Markers Expected() const {
    Markers expected;
    for (const auto& [path, e] : entries_) {
      if (!e.folder) expected[path] = FileMarker(e);
    }
    for (const auto& [path, e] : entries_) {
      if (!e.folder) continue;
      if (e.on[0] != e.on[1]) {
        expected[path] = e.on[0] ? " ++ " : " XX ";
        continue;
      }
      bool differs = false;
      for (const auto& [inner, marker] : expected) {
        if (inner.size() > path.size() && inner.compare(0, path.size(), path) == 0 &&
            marker != " == ") {
          differs = true;
        }
      }
      // Folders below are decided first (longer paths): walk again to be sure.
      for (const auto& [inner, f] : entries_) {
        if (inner.size() > path.size() && inner.compare(0, path.size(), path) == 0 && f.folder &&
            f.on[0] != f.on[1]) {
          differs = true;
        }
      }
      expected[path] = differs ? " <> " : " == ";
    }
    return expected;
  }

 private:
  struct Entry {
    bool folder = false;
    bool on[2] = {false, false};
    std::int64_t mtime_ns[2] = {0, 0};
  };
  static std::string FileMarker(const Entry& e) {
    if (!e.on[1]) return " ++ ";
    if (!e.on[0]) return " XX ";
    const std::int64_t d = e.mtime_ns[0] - e.mtime_ns[1];
    if (d <= 2'000'000'000 && d >= -2'000'000'000) return " == ";
    return d > 0 ? " >> " : " << ";
  }
  void Walk(const std::string& top, const std::string& rel, int side) {
    for (const fs::directory_entry& d : fs::directory_iterator(top + "/" + rel)) {
      const std::string name = d.path().filename().string();
      const std::string path = rel + name;
      struct stat target {};
      const bool reachable = stat(d.path().c_str(), &target) == 0;
      if (reachable && S_ISDIR(target.st_mode)) {
        Entry& e = entries_[path + "/"];
        e.folder = true;
        e.on[side] = true;
        if (!d.is_symlink()) Walk(top, path + "/", side);
      } else if (reachable && S_ISREG(target.st_mode)) {
        Entry& e = entries_[path];
        e.on[side] = true;
        e.mtime_ns[side] =
            std::int64_t{target.st_mtim.tv_sec} * 1'000'000'000 + target.st_mtim.tv_nsec;
      }
    }
  }
  std::map<std::string, Entry> entries_;
};

class TreeScanTest : public FolderPairTest {
 protected:
  void Make(const std::string& folder) { fs::create_directories(folder); }
  TreeScan Scan(int lanes = 0) {
    TreeScan tree = ScanTrees(View(left_), View(right_), lanes);
    EXPECT_EQ(MarkArea(), 0);
    return tree;
  }
};

// A table of trees: each is built, scanned on one lane and on several, and
// every row's marker checked against the model.
TEST_F(TreeScanTest, TreesMatchTheReferenceModel) {
  struct Case {
    const char* name;
    std::function<void()> build;
  };
  const std::string hostile = std::string("new\nline \t-dash \xff") + "\xc3\xa9";
  const Case cases[] = {
      {"equal at every depth",
       [this] {
         for (const std::string& side : {left_, right_}) {
           Make(side + "/a/b/c");
           Put(side + "/top", "x", t_);
           Put(side + "/a/b/c/deep", "x", t_);
         }
       }},
      {"newer on each side, deep",
       [this] {
         for (const std::string& side : {left_, right_}) Make(side + "/p/q");
         Put(left_ + "/p/q/l", "new", t_ + 100);
         Put(right_ + "/p/q/l", "old", t_);
         Put(left_ + "/p/r", "old", t_);
         Put(right_ + "/p/r", "new", t_ + 100);
         Put(left_ + "/p/s", "same", t_);
         Put(right_ + "/p/s", "same", t_ + 1);
       }},
      {"one side only at every depth",
       [this] {
         Make(left_ + "/only/left/below");
         Put(left_ + "/only/left/below/f", "x", t_);
         Make(right_ + "/only");
         Make(right_ + "/r/s");
         Put(right_ + "/r/s/g", "x", t_);
         Make(left_ + "/empty");
         Make(right_ + "/empty");
         Make(right_ + "/empty/r-empty");
       }},
      {"a folder on one side, a file of that name on the other",
       [this] {
         Make(left_ + "/clash");
         Put(left_ + "/clash/in", "x", t_);
         Put(right_ + "/clash", "file", t_);
       }},
      {"links to folders are rows, never entered",
       [this] {
         Make(left_ + "/real");
         Put(left_ + "/real/f", "x", t_);
         Make(right_ + "/real");
         Put(right_ + "/real/f", "x", t_);
         ASSERT_EQ(symlink("real", (left_ + "/alias").c_str()), 0);
         ASSERT_EQ(symlink(left_.c_str(), (left_ + "/real/up").c_str()), 0);
       }},
      {"more folders than wait for their rows at once",
       [this] {
         for (int a = 0; a < 20; ++a) {
           for (int b = 0; b < 15; ++b) {
             const std::string rel = "/" + std::to_string(a) + "/" + std::to_string(b);
             for (const std::string& side : {left_, right_}) Make(side + rel);
             Put(left_ + rel + "/f", "x", t_ + (a + b) % 3 * 100);
             Put(right_ + rel + "/f", "x", t_);
             if (b % 7 == 0) Put(left_ + rel + "/only", "x", t_);
           }
         }
       }},
      {"hostile names at depth",
       [this, hostile] {
         for (const std::string& side : {left_, right_}) Make(side + "/" + hostile);
         Put(left_ + "/" + hostile + "/" + hostile, "x", t_ + 100);
         Put(right_ + "/" + hostile + "/" + hostile, "x", t_);
         Put(left_ + "/" + hostile + "/ padded ", "x", t_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(left_);
    fs::remove_all(right_);
    Make(left_);
    Make(right_);
    c.build();
    const Markers expected = Model(left_, right_).Expected();
    for (const int lanes : {1, 4}) {
      SCOPED_TRACE(lanes);
      const TreeScan tree = Scan(lanes);
      EXPECT_FALSE(tree.cancelled);
      EXPECT_EQ(Shown(tree), expected);
      std::uint64_t files = 0;
      for (const auto& [path, marker] : expected) files += path.back() != '/';
      EXPECT_EQ(tree.files, files);
      EXPECT_EQ(tree.AllEqual(), tree.folders[0].inside.Differences() == 0);
    }
  }
}

// The tree's order: a folder, its own files in the one-level order, then each
// sub-folder (sorted by name) with what is in it; the counts cover the tree.
TEST_F(TreeScanTest, OrderAndCounts) {
  for (const std::string& side : {left_, right_}) {
    Make(side + "/b/inner");
    Make(side + "/a");
  }
  Put(left_ + "/z", "left", t_ + 100);
  Put(right_ + "/z", "right!", t_);
  Put(left_ + "/a/x", "x", t_);
  Put(right_ + "/a/x", "x", t_);
  Put(left_ + "/b/inner/y", "four", t_);
  Put(right_ + "/b/only", "12345", t_);
  const TreeScan tree = Scan();
  std::vector<std::string> order;
  for (const TreeFolder& f : tree.folders) order.push_back(f.path);
  EXPECT_EQ(order, (std::vector<std::string>{"", "a", "b", "b/inner"}));
  EXPECT_EQ(tree.folders[0].files.Name(0u), "z");
  EXPECT_EQ(tree.folders[1].marker, kMarkerEqual);
  EXPECT_EQ(tree.folders[2].marker, kMarkerDiffersInside);
  EXPECT_EQ(tree.folders[2].end, 4u);
  EXPECT_EQ(tree.folders[3].parent, 2u);
  const TreeCounts& all = tree.folders[0].inside;
  EXPECT_EQ(all.files, 4u);
  EXPECT_EQ(all.equal, 1u);
  EXPECT_EQ(all.left_newer, 1u);
  EXPECT_EQ(all.left_only, 1u);
  EXPECT_EQ(all.right_only, 1u);
  EXPECT_EQ(all.differing_bytes, 4u + 4u + 5u);  // "left", "four", "12345"
  EXPECT_EQ(tree.folders[2].inside.files, 2u);
}

// A folder that cannot be read is a row that says so, and counts as a
// difference; the rest of the tree is listed.
TEST_F(TreeScanTest, AnUnreadableFolderIsARowThatSaysSo) {
  for (const std::string& side : {left_, right_}) {
    Make(side + "/locked");
    Make(side + "/open");
    Put(side + "/locked/f", "x", t_);
    Put(side + "/open/g", "x", t_);
  }
  const std::string locked = left_ + "/locked";
  ScopedFaults faults([locked](const InjectedCall& c) {
    return std::strcmp(c.call, "opendir") == 0 && c.path != nullptr && locked == c.path ? EACCES
                                                                                         : 0;
  });
  const TreeScan tree = Scan(2);
  ASSERT_EQ(tree.folders.size(), 3u);
  EXPECT_EQ(tree.folders[1].path, "locked");
  EXPECT_EQ(tree.folders[1].outcome[0], ListOutcome::kUnreadable);
  EXPECT_EQ(tree.folders[1].marker, kMarkerDiffersInside);
  EXPECT_EQ(tree.folders[2].marker, kMarkerEqual);
  EXPECT_FALSE(tree.AllEqual());
}


// Adapted copies are looked for as the one-level rows look for them: in the
// folder's own "Adap" on either side and in the start folder (read once for
// the tree). An "Adap" that cannot be searched makes its folder's differing
// rows " ## " and the folder unsure; the folders below are not affected.
TEST_F(TreeScanTest, AdaptedCopiesAreLookedForInEachFolderAndTheStartFolder) {
  for (const std::string& side : {left_, right_}) Make(side + "/x/y");
  Make(left_ + "/x/Adap");
  Put(left_ + "/x/Adap/f", "adapted", t_);
  for (const char* name : {"x/f", "x/g", "x/y/h", "x/y/k"}) {
    Put(left_ + "/" + name, "new", t_ + 100);
    Put(right_ + "/" + name, "old", t_);
  }
  ASSERT_TRUE(WriteFile(start_ / "h", ""));
  const std::string adap = "/x/Adap";
  for (const bool searchable : {true, false}) {
    SCOPED_TRACE(searchable ? "searchable" : "x/Adap cannot be searched");
    ScopedFaults faults([&](const InjectedCall& c) {
      if (searchable || c.path == nullptr) return 0;
      const std::string path = c.path;
      const bool open = std::strcmp(c.call, "opendir") == 0 && path.ends_with(adap);
      const bool query = std::strcmp(c.call, "statx") == 0 && path.find(adap + "/") != path.npos;
      return open || query ? EACCES : 0;
    });
    for (const int lanes : {1, 3}) {
      const TreeScan tree = Scan(lanes);
      const Markers shown = Shown(tree);
      EXPECT_EQ(shown.at("x/f"), " ## ");
      EXPECT_EQ(shown.at("x/g"), searchable ? " >> " : " ## ");
      EXPECT_EQ(shown.at("x/y/h"), " ## ");  // its adapted copy is in the start folder
      EXPECT_EQ(shown.at("x/y/k"), " >> ");
      for (const TreeFolder& f : tree.folders) {
        EXPECT_EQ(f.unsure, !searchable && f.path == "x") << f.path;
      }
    }
  }
}

// The first part of the tree comes while the folders below the top wait to
// be listed: the compared pair's own rows and its sub-folders, pending (no
// marker, no count). The whole tree follows as without it; a scan cancelled
// once the first part is in leaves the folders it did not list pending.
TEST_F(TreeScanTest, TheFirstPartComesBeforeTheFoldersBelowAreListed) {
  for (const std::string& side : {left_, right_}) {
    Make(side + "/deep/er");
    Put(side + "/top", "x", t_);
  }
  Put(left_ + "/deep/er/f", "new", t_ + 100);
  Put(right_ + "/deep/er/f", "old", t_);
  Make(left_ + "/only");
  const Markers expected = Model(left_, right_).Expected();
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled once the first part is in" : "listed whole");
    WorkMeter meter;
    WorkMeter* const previous = SetThreadMeter(&meter);
    // The folders below "deep" wait until the first part has been taken.
    CallGate gate("opendir", 0, left_ + "/deep/");
    TreeScan first;
    int parts = 0, deep_listed = -1;
    const TreeScan tree = ScanTrees(View(left_), View(right_), 2, [&](TreeScan&& part) {
      ++parts;
      deep_listed = gate.Passed();
      first = std::move(part);
      if (cancel) meter.cancelled = true;
      gate.Open();
    });
    (void)SetThreadMeter(previous);
    EXPECT_EQ(MarkArea(), 0);
    ASSERT_EQ(parts, 1);
    EXPECT_EQ(deep_listed, 0);
    ASSERT_EQ(first.folders.size(), 3u);
    EXPECT_EQ(first.folders[0].files.Count(), 1u);
    EXPECT_EQ(first.folders[0].files.Name(0u), "top");
    EXPECT_EQ(first.folders[1].path, "deep");
    EXPECT_TRUE(first.folders[1].pending);
    EXPECT_EQ(first.folders[1].marker, kMarkerNone);  // nothing known of it yet
    EXPECT_EQ(first.folders[2].marker, kMarkerLeftOnly);
    EXPECT_EQ(first.folders[0].marker, kMarkerNone);
    EXPECT_EQ(first.folders[0].inside.pending_folders, 2u);
    EXPECT_TRUE(first.Partial());
    EXPECT_FALSE(first.AllEqual());
    EXPECT_EQ(tree.cancelled, cancel);
    EXPECT_EQ(tree.Partial(), cancel);
    if (!cancel) {
      EXPECT_EQ(Shown(tree), expected);
      for (const TreeFolder& f : tree.folders) EXPECT_FALSE(f.pending) << f.path;
    }
  }
}

}  // namespace
