#include "compare/tree_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "compare/entry_line.h"
#include "compare/remote_listing.h"
#include "platform/os/dir_entries.h"
#include "platform/os/work_meter.h"
#include "runtime/memory/string_area.h"

void TreeCounts::Add(const TreeCounts& o) {
  files += o.files;
  equal += o.equal;
  left_newer += o.left_newer;
  right_newer += o.right_newer;
  adapted += o.adapted;
  same_time_differs += o.same_time_differs;
  left_only += o.left_only;
  right_only += o.right_only;
  left_only_folders += o.left_only_folders;
  right_only_folders += o.right_only_folders;
  unreadable_folders += o.unreadable_folders;
  pending_folders += o.pending_folders;
  differing_bytes += o.differing_bytes;
}

void CountRow(const Row& row, TreeCounts* c) {
  if (!row.left_shown && !row.right_shown) return;  // an emptied row
  ++c->files;
  const std::uint64_t left = row.left.present ? row.left.size : 0;
  const std::uint64_t right = row.right.present ? row.right.size : 0;
  switch (row.marker) {
    case kMarkerEqual:
      ++c->equal;
      return;
    case kMarkerLeftNewer:
      ++c->left_newer;
      c->differing_bytes += left;
      return;
    case kMarkerRightNewer:
      ++c->right_newer;
      c->differing_bytes += right;
      return;
    case kMarkerLeftOnly:
      ++c->left_only;
      c->differing_bytes += left;
      return;
    case kMarkerRightOnly:
      ++c->right_only;
      c->differing_bytes += right;
      return;
    case kMarkerSameTimeDiffers:
      ++c->same_time_differs;
      c->differing_bytes += std::max(left, right);
      return;
    default:
      ++c->adapted;
      c->differing_bytes += std::max(left, right);
      return;
  }
}

std::string TreeSidePath(std::string_view top, const TreeFolder& folder) {
  if (top.empty()) return {};
  std::string path(top);
  if (folder.path.empty()) return path;
  if (path.back() != '/') path += '/';
  path += folder.path;
  return path;
}

namespace {

// The listing lanes when the caller names no number: enough to keep two
// cores busy while this thread builds the rows.
constexpr int kDefaultLanes = 3;

// A folder's two listings, from its listing until its rows are built.
struct Listings {
  FolderSnapshot side[2];
};

// A folder of the walk: its record, the identity and path of each side (to
// find a folder already on its own path, and to list it), its listings
// while they wait for its rows, and its sub-folders once known.
struct Node {
  TreeFolder folder;
  const Node* up = nullptr;  // the folder it lies in (a node never moves once in the walk)
  std::uint64_t dev[2] = {0, 0}, ino[2] = {0, 0};
  std::string side_path[2];
  std::unique_ptr<Listings> listings;
  std::vector<std::uint32_t> children;  // node numbers, in the tree's order
  bool built = false;                   // its rows are built
};

// Listed folders that may wait for their rows at once: past it the lanes
// wait for the rows to catch up, so that the listings held at once stay
// few however fast the lanes list.
constexpr std::size_t kMostWaiting = 64;
// Listed folders the rows are built for in one go: the thread that builds
// them is woken once for so many (or when the lanes are done), not once a
// folder. Below kMostWaiting, so that lanes held back always wake it.
constexpr std::size_t kRowsBatch = 16;

// The walk's shared state: the nodes (stable addresses), the folders still
// to list (last in, first out, so that the walk runs roughly in the tree's
// order and few listings wait to be turned into rows) and the folders
// listed and not yet turned into rows. The lanes wait on to_lanes, the
// thread that builds the rows on to_rows.
struct Walk {
  std::mutex lock;
  std::condition_variable to_lanes;
  std::condition_variable to_rows;
  std::deque<Node> nodes;
  std::vector<std::uint32_t> to_list;
  std::vector<std::uint32_t> listed;
  std::uint64_t outstanding = 0;  // nodes not yet listed
  bool stop = false;
  bool out_of_memory = false;

  // Whether a lane may take a folder to list now (under the lock).
  [[nodiscard]] bool CanList() const { return !to_list.empty() && listed.size() < kMostWaiting; }
  // Stops the walk (under the lock).
  void Stop() {
    stop = true;
    to_lanes.notify_all();
    to_rows.notify_all();
  }
};

// The sort of the sub-folders: as the listing sorts names, exact bytes
// deciding between names that compare equal when blank-padded.
bool FolderBefore(std::string_view a, std::string_view b) {
  const int c = PaddedCompare(a, b);
  return c != 0 ? c < 0 : a < b;
}

// Whether a side's folder (by device and inode) is already on the path
// that leads to it: the folder up and the folders above it. What is read of
// them never changes once they are in the walk.
bool OnItsPath(const Node* up, int side, std::uint64_t dev, std::uint64_t ino) {
  for (; up != nullptr; up = up->up) {
    if (up->folder.on[side] && up->dev[side] == dev && up->ino[side] == ino) return true;
  }
  return false;
}

// A sub-folder of either side as a folder's listings show it.
struct Sub {
  std::string_view name;
  bool on[2] = {false, false};
  bool link[2] = {false, false};
  std::uint64_t dev[2] = {0, 0}, ino[2] = {0, 0};
};

// What a lane keeps from one folder to the next: its listing's scratch, the
// sub-folders found, and their nodes made before they join the walk.
struct Lane {
  ListingScratch listing;
  std::vector<Sub> side_subs[2];
  std::vector<Sub> subs;
  std::vector<Node> made;
};

// Lists one node's two folders and makes a node for each of its
// sub-folders (no lock held), then, under the lock, puts them in the walk
// and queues them.
void ListNode(Walk* walk, std::uint32_t n, Lane* lane) {
  Node* node;
  {
    const std::lock_guard<std::mutex> hold(walk->lock);
    node = &walk->nodes[n];
  }
  auto listings = std::make_unique<Listings>();
  std::uint64_t read = 0;
  for (int side = 0; side < 2; ++side) {
    if (!node->folder.Walked(side)) continue;
    // A far side's folders come from its one streamed listing of the tree.
    std::string below;
    if (RemoteFolder* far = RemoteFolderAbove(node->side_path[side], &below)) {
      node->folder.outcome[side] = TakeRemoteTreeFolder(far, below, &listings->side[side]);
    } else {
      node->folder.outcome[side] = ListFolderEntries(node->side_path[side], kArchiveMask,
                                                     &listings->side[side], &lane->listing);
    }
    read += listings->side[side].entries.size();
  }
  CountWorkFiles(read);
  // The sub-folders of either side: folders, not links to them, never "." or "..".
  for (int side = 0; side < 2; ++side) {
    std::vector<Sub>& side_subs = lane->side_subs[side];
    side_subs.clear();
    const FolderSnapshot& snap = listings->side[side];
    for (std::size_t i = 0; i < snap.entries.size(); ++i) {
      const SnapshotEntry& e = snap.entries[i];
      // A link to a folder is a folder row of its own, never followed.
      if ((e.attributes & kAttrFolder) == 0) continue;
      const std::string_view name = snap.Name(i);
      if (name == "." || name == ".." || name.empty()) continue;
      Sub sub{name, {false, false}, {false, false}, {0, 0}, {0, 0}};
      sub.on[side] = true;
      sub.link[side] = (e.attributes & kAttrLink) != 0;
      sub.dev[side] = e.dev;
      sub.ino[side] = e.ino;
      side_subs.push_back(sub);
    }
    std::sort(side_subs.begin(), side_subs.end(),
              [](const Sub& a, const Sub& b) { return FolderBefore(a.name, b.name); });
  }
  // Both sides' sorted sub-folders merged: a name on both is one sub-folder.
  const std::vector<Sub>& left = lane->side_subs[0];
  const std::vector<Sub>& right = lane->side_subs[1];
  std::vector<Sub>& subs = lane->subs;
  subs.clear();
  std::size_t a = 0, b = 0;
  while (a < left.size() || b < right.size()) {
    if (b == right.size() || (a < left.size() && FolderBefore(left[a].name, right[b].name))) {
      subs.push_back(left[a++]);
    } else if (a == left.size() || FolderBefore(right[b].name, left[a].name)) {
      subs.push_back(right[b++]);
    } else {
      Sub both = left[a++];
      const Sub& r = right[b++];
      both.on[1] = true;
      both.link[1] = r.link[1];
      both.dev[1] = r.dev[1];
      both.ino[1] = r.ino[1];
      subs.push_back(both);
    }
  }
  std::vector<Node>& made = lane->made;
  made.clear();
  made.resize(subs.size());
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const Sub& sub = subs[i];
    Node& c = made[i];
    c.up = node;
    c.folder.parent = n;
    c.folder.depth = node->folder.depth + 1;
    c.folder.path.reserve(node->folder.path.size() + 1 + sub.name.size());
    c.folder.path = node->folder.path;
    if (!c.folder.path.empty()) c.folder.path += '/';
    c.folder.path += sub.name;
    for (int side = 0; side < 2; ++side) {
      c.folder.on[side] = sub.on[side];
      c.folder.link[side] = sub.link[side];
      c.dev[side] = sub.dev[side];
      c.ino[side] = sub.ino[side];
      if (!sub.on[side]) continue;
      std::string& path = c.side_path[side];
      path.reserve(node->side_path[side].size() + 1 + sub.name.size());
      path = node->side_path[side];
      if (path.back() != '/') path += '/';
      path += sub.name;
      c.folder.loop[side] = !sub.link[side] && OnItsPath(node, side, sub.dev[side], sub.ino[side]);
    }
  }
  node->children.reserve(made.size());
  const std::lock_guard<std::mutex> hold(walk->lock);
  for (Node& c : made) {
    const auto child = static_cast<std::uint32_t>(walk->nodes.size());
    walk->nodes.push_back(std::move(c));
    node->children.push_back(child);
    walk->to_list.push_back(child);
    ++walk->outstanding;
  }
  // The children's names are copied: the listings wait for the rows, the
  // only thing left to build from them.
  node->listings = std::move(listings);
  walk->listed.push_back(n);
  --walk->outstanding;
  if (walk->listed.size() >= kRowsBatch || walk->outstanding == 0) walk->to_rows.notify_one();
  if (!made.empty() || walk->outstanding == 0) walk->to_lanes.notify_all();
}

// Takes a folder to list and lists it; false once there is nothing left to
// list (or the walk stops).
bool ListOne(Walk* walk, Lane* lane) {
  std::uint32_t n;
  {
    std::unique_lock<std::mutex> hold(walk->lock);
    walk->to_lanes.wait(hold,
                        [walk] { return walk->stop || walk->CanList() || walk->outstanding == 0; });
    if (walk->stop || walk->to_list.empty()) return false;
    n = walk->to_list.back();
    walk->to_list.pop_back();
  }
  try {
    ListNode(walk, n, lane);
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> hold(walk->lock);
    walk->out_of_memory = true;
    walk->Stop();
    return false;
  }
  return true;
}

// What building the rows keeps from one folder to the next: the pass (its
// vectors keep their room) and the start folder's names read once for the
// whole walk.
struct RowBuilder {
  ComparePass pass;
  StartFolderNames start;
};

// Turns one listed node's listings into its rows (on the thread with the
// runtime), each row as the one-level view builds it, and lets the
// listings go.
void BuildRows(Node* node, RowBuilder* builder) {
  TreeFolder& f = node->folder;
  const std::unique_ptr<Listings> listings = std::move(node->listings);
  const AreaScope area;
  const bool listed[2] = {f.Walked(0), f.Walked(1)};
  ComparePass& pass = builder->pass;
  const std::string_view adapted(kAdaptedFolder.ptr, kAdaptedFolder.len);
  for (int side = 0; side < 2; ++side) {
    // A folder read whole shows whether it holds an adapted folder.
    const FolderSnapshot& snapshot = listings->side[side];
    bool held = false;
    for (std::size_t i = 0; i < snapshot.entries.size() && !held; ++i) {
      held = snapshot.Name(i) == adapted;
    }
    pass.adapted_absent[side] = listed[side] && f.outcome[side] == ListOutcome::kListed && !held;
  }
  PrepareListedPass(&pass, listed[0] ? ViewOf(node->side_path[0]) : EmptyDesc(),
                    listed[1] ? ViewOf(node->side_path[1]) : EmptyDesc(), &listings->side[0],
                    &listings->side[1], kAdaptedFolder);
  // The folder's rows and their names, each held at its size.
  std::size_t name_bytes = 0;
  for (const std::string_view n : pass.left_names) name_bytes += n.size();
  for (const std::string_view n : pass.right_only) name_bytes += n.size();
  for (const std::string_view n : pass.left_right_name) name_bytes += n.size();
  f.files.rows.reserve(pass.RowCount());
  f.files.names.reserve(name_bytes);
  Row row;
  std::string_view name, right_name;
  for (std::uint64_t i = 1; BuildPassRow(pass, i, &row, &name, &right_name); ++i) {
    AppendRow(&f.files, row, name, right_name);
  }
  f.files.form_twins = pass.form_twins;
  for (int side = 0; side < 2; ++side) {
    f.leftovers[side] = std::move(listings->side[side].leftovers);
    // The folder as it was listed: its identity read with its parent's entries.
    if (listed[side]) f.files.folder_id[side] = FolderId{node->dev[side], node->ino[side]};
    // Its sub-folders have their own paths: this one's are no longer needed.
    node->side_path[side] = std::string();
  }
  // A row's lookup of an adapted copy got no answer: it shows " ## ".
  f.unsure = pass.adapted_folders[0].unsearched || pass.adapted_folders[1].unsearched ||
             pass.current_unsearched;
  node->built = true;
}

// The first part of the tree: the compared pair (its rows built) and its
// sub-folders, pending. The sub-folders' records are read as they joined
// the walk (their path, sides and kinds never change after); the walk's
// lock is held only to find their nodes.
TreeScan FirstPart(Walk* walk) {
  TreeScan first;
  std::vector<const Node*> subs;
  const Node* top;
  {
    const std::lock_guard<std::mutex> hold(walk->lock);
    top = &walk->nodes[0];
    subs.reserve(top->children.size());
    for (const std::uint32_t c : top->children) subs.push_back(&walk->nodes[c]);
  }
  first.folders.reserve(1 + subs.size());
  first.folders.push_back(top->folder);
  for (const Node* sub : subs) {
    TreeFolder f;
    f.path = sub->folder.path;
    f.parent = 0;
    f.depth = 1;
    for (int side = 0; side < 2; ++side) {
      f.on[side] = sub->folder.on[side];
      f.loop[side] = sub->folder.loop[side];
      f.link[side] = sub->folder.link[side];
    }
    f.pending = true;
    first.folders.push_back(std::move(f));
  }
  RecountTree(&first);
  return first;
}

// The walk's nodes in the tree's order (a folder, then each sub-folder's
// subtree in turn), moved into the result with their counts and markers.
void Flatten(Walk* walk, TreeScan* scan) {
  std::vector<std::uint32_t> order;
  order.reserve(walk->nodes.size());
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    order.push_back(n);
    const std::vector<std::uint32_t>& children = walk->nodes[n].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  std::vector<std::uint32_t> index_of(walk->nodes.size(), kNoTreeFolder);
  for (std::uint32_t i = 0; i < order.size(); ++i) index_of[order[i]] = i;
  scan->folders.reserve(order.size());
  for (const std::uint32_t n : order) {
    TreeFolder f = std::move(walk->nodes[n].folder);
    // A folder whose rows were never built (the walk stopped first) is not known.
    f.pending = !walk->nodes[n].built;
    if (f.parent != kNoTreeFolder) f.parent = index_of[f.parent];
    scan->folders.push_back(std::move(f));
    walk->nodes[n].children = {};
  }
  RecountTree(scan);
}

}  // namespace

void RecountTree(TreeScan* scan) {
  // Counts and markers bottom up: a folder's subtree ends where the next
  // folder of its depth or less begins.
  const auto count = static_cast<std::uint32_t>(scan->folders.size());
  scan->files = 0;
  for (std::uint32_t i = count; i-- > 0;) {
    TreeFolder& f = scan->folders[i];
    f.own = TreeCounts{};
    for (const Row& row : f.files.rows) CountRow(row, &f.own);
    f.inside = f.own;
    if (f.on[0] != f.on[1] && i != 0) {
      ++(f.on[0] ? f.inside.left_only_folders : f.inside.right_only_folders);
    }
    for (int side = 0; side < 2; ++side) {
      if (f.on[side] && f.outcome[side] == ListOutcome::kUnreadable) {
        ++f.inside.unreadable_folders;
        break;
      }
    }
    if (f.pending) ++f.inside.pending_folders;
    scan->files += f.own.files;
  }
  for (std::uint32_t i = count; i-- > 1;) {
    TreeFolder& f = scan->folders[i];
    TreeFolder& parent = scan->folders[f.parent];
    parent.inside.Add(f.inside);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    TreeFolder& f = scan->folders[i];
    std::uint32_t end = i + 1;
    while (end < count && scan->folders[end].depth > f.depth) ++end;
    f.end = end;
    if (f.on[0] != f.on[1]) {
      f.marker = f.on[0] ? kMarkerLeftOnly : kMarkerRightOnly;
    } else if (f.inside.pending_folders != 0) {
      f.marker = kMarkerNone;
    } else {
      f.marker = f.inside.Differences() == 0 ? kMarkerEqual : kMarkerDiffersInside;
    }
  }
}

TreeScan ScanTrees(StrDesc left, StrDesc right, int lanes, const TreeFirstPartSink& first_part) {
  TreeScan scan;
  Walk walk;
  try {
    walk.nodes.emplace_back();
    Node& top = walk.nodes.back();
    const StrDesc sides[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
      if (sides[side].ptr == nullptr || sides[side].len == 0) continue;
      top.folder.on[side] = true;
      top.side_path[side].assign(sides[side].ptr, sides[side].len);
      FolderId id;
      if (const RemoteFolder* far = RemoteFolderOf(top.side_path[side])) {
        id = far->id;
      } else {
        (void)FolderIdOf(top.side_path[side], &id);
      }
      top.dev[side] = id.dev;
      top.ino[side] = id.ino;
    }
    walk.to_list.push_back(0);
    walk.outstanding = 1;
  } catch (const std::bad_alloc&) {
    scan.status = kErrOutOfMemory;
    return scan;
  }
  // The listing lanes: threads of their own that share this work's meter
  // (its cancel, its count). Without one, this thread lists too.
  const int wanted = lanes > 0 ? lanes : kDefaultLanes;
  WorkMeter* meter = CurrentThreadMeter();
  std::vector<std::thread> pool;
  for (int i = 0; i < wanted; ++i) {
    try {
      pool.emplace_back([&walk, meter] {
        (void)SetThreadMeter(meter);
        Lane lane;
        while (ListOne(&walk, &lane)) {
        }
      });
    } catch (...) {
      break;  // fewer lanes: this thread lists what they do not
    }
  }
  // This thread builds the rows of each folder once it is listed, and lists
  // folders itself while none waits for its rows.
  Lane lane;
  RowBuilder builder;
  std::vector<Node*> batch;
  // The first part is handed over once the compared pair's rows are built:
  // until then, its listing is built alone, without waiting for a batch.
  bool first_wanted = static_cast<bool>(first_part);
  bool top_built = false;
  try {
    ReadStartFolderNames(&builder.start);
    builder.pass.shared_start = &builder.start;
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> hold(walk.lock);
    walk.out_of_memory = true;
    walk.Stop();
  }
  for (bool building = true; building;) {
    bool list_here = false;
    batch.clear();
    {
      std::unique_lock<std::mutex> hold(walk.lock);
      if (WorkCancelled()) {
        walk.Stop();
        break;
      }
      // A cancel is looked at a few times a second while the lanes list.
      walk.to_rows.wait_for(hold, std::chrono::milliseconds(100), [&] {
        return walk.listed.size() >= kRowsBatch || walk.outstanding == 0 || walk.stop ||
               (first_wanted && !walk.listed.empty()) ||
               (pool.empty() && (!walk.listed.empty() || !walk.to_list.empty()));
      });
      if (!walk.listed.empty()) {
        // Every folder waiting, at once (a node keeps its address).
        try {
          for (const std::uint32_t n : walk.listed) batch.push_back(&walk.nodes[n]);
        } catch (const std::bad_alloc&) {
          walk.out_of_memory = true;
          walk.Stop();
          break;
        }
        // Lanes waiting for the rows to catch up may list again.
        if (walk.listed.size() >= kMostWaiting) walk.to_lanes.notify_all();
        walk.listed.clear();
      } else if (walk.stop || walk.outstanding == 0) {
        break;
      } else if (pool.empty() && !walk.to_list.empty()) {
        list_here = true;
      } else {
        continue;  // cancelled: said at the top of the loop
      }
    }
    if (list_here) {
      (void)ListOne(&walk, &lane);
      continue;
    }
    for (Node* node : batch) {
      try {
        BuildRows(node, &builder);
        if (node->folder.parent == kNoTreeFolder) top_built = true;
      } catch (const std::bad_alloc&) {
        const std::lock_guard<std::mutex> hold(walk.lock);
        walk.out_of_memory = true;
        walk.Stop();
        building = false;
        break;
      }
    }
    if (building && first_wanted && top_built && !WorkCancelled()) {
      first_wanted = false;
      try {
        first_part(FirstPart(&walk));
      } catch (const std::bad_alloc&) {
        // No room for the first part: the whole tree comes at the end.
      }
    }
  }
  {
    const std::lock_guard<std::mutex> hold(walk.lock);
    walk.Stop();
  }
  for (std::thread& t : pool) t.join();
  scan.cancelled = WorkCancelled();
  if (walk.out_of_memory) scan.status = kErrOutOfMemory;
  // Folders listed but not yet turned into rows when the walk stopped, and
  // folders never listed, stay without rows (a cancelled scan says so).
  try {
    Flatten(&walk, &scan);
  } catch (const std::bad_alloc&) {
    scan.folders.clear();
    scan.status = kErrOutOfMemory;
  }
  return scan;
}
