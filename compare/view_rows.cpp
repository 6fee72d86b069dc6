#include "compare/view_rows.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <thread>

#include "compare/remote_listing.h"
#include "platform/os/os_calls.h"
#include "platform/os/work_meter.h"
#include "runtime/memory/string_area.h"

namespace {

// Lists one folder into *snapshot (nothing for an empty folder text).
ListOutcome ListSide(StrDesc folder, FolderSnapshot* snapshot) {
  if (folder.len == 0) return ListOutcome::kNoFolder;
  // A far folder's listing comes over its link, read by the same listing there.
  if (RemoteFolder* far = RemoteFolderOf(std::string_view(folder.ptr, folder.len))) {
    return ListRemoteFolder(far, snapshot);
  }
  return ListFolderEntries(std::string_view(folder.ptr, folder.len), kArchiveMask, snapshot);
}

// A folder's own size in bytes (its entries' records), or 0.
std::uint64_t FolderBytes(StrDesc folder) {
  const std::string path(folder.ptr, folder.len);
  struct statx stx {};
  if (path.find('\0') != std::string::npos ||
      Os().statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE, &stx) != 0) {
    return 0;
  }
  return stx.stx_size;
}

// A folder this large (some 1,500 names and more on ext4) is listed on a
// second thread: below it, starting the thread costs more than it saves.
constexpr std::uint64_t kSharedListingBytes = 64 * 1024;

// Lists both folders: when either is large, the right one on a second
// thread while this one lists the left (they are independent until their
// rows are matched). The listing uses no process-wide state but the table
// of platform calls.
void ListBoth(StrDesc left_folder, StrDesc right_folder, FolderSnapshot* left,
              FolderSnapshot* right, RowPass* pass) {
  if (left_folder.len == 0 || right_folder.len == 0 ||
      std::max(FolderBytes(left_folder), FolderBytes(right_folder)) < kSharedListingBytes) {
    pass->left_outcome = ListSide(left_folder, left);
    pass->right_outcome = ListSide(right_folder, right);
    return;
  }
  ListOutcome right_outcome = ListOutcome::kNoFolder;
  std::thread helper;
  // The second thread shares this work's meter: a cancel stops both listings.
  WorkMeter* meter = CurrentThreadMeter();
  try {
    helper = std::thread([&, meter] {
      (void)SetThreadMeter(meter);
      right_outcome = ListSide(right_folder, right);
    });
  } catch (...) {
    // No second thread to be had: one after the other.
    pass->left_outcome = ListSide(left_folder, left);
    pass->right_outcome = ListSide(right_folder, right);
    return;
  }
  pass->left_outcome = ListSide(left_folder, left);
  helper.join();
  pass->right_outcome = right_outcome;
}

void AddToSet(const Row& row, std::string_view name, std::string_view right_name,
              void* context) {
  AppendRow(static_cast<RowSet*>(context), row, name, right_name);
}

}  // namespace

bool ListingRefused(ListOutcome outcome) {
  return outcome == ListOutcome::kTooLarge || outcome == ListOutcome::kOutOfMemory;
}

RowPass FillRows(StrDesc left_folder, StrDesc right_folder, RowSink sink, void* context,
                 bool unreadable_stops) {
  RowPass pass{};
  pass.left_outcome = pass.right_outcome = ListOutcome::kNoFolder;
  pass.all_equal = true;
  pass.status = kOk;
  for (AdaptedOutcome& a : pass.adapted) a.outcome = ListOutcome::kListed;
  const StrDesc folders[2] = {left_folder, right_folder};
  for (int side = 0; side < 2; ++side) {
    if (folders[side].len != 0) {
      (void)FolderIdOf(std::string(folders[side].ptr, folders[side].len), &pass.folder_id[side]);
    }
  }
  FolderSnapshot left_entries, right_entries;
  ListBoth(left_folder, right_folder, &left_entries, &right_entries, &pass);
  CountWorkFiles(left_entries.entries.size() + right_entries.entries.size());
  pass.leftovers[0] = std::move(left_entries.leftovers);
  pass.leftovers[1] = std::move(right_entries.leftovers);
  const auto stops = [unreadable_stops](ListOutcome outcome) {
    return ListingRefused(outcome) || outcome == ListOutcome::kCancelled ||
           (unreadable_stops && outcome == ListOutcome::kUnreadable);
  };
  if (stops(pass.left_outcome) || stops(pass.right_outcome)) {
    pass.all_equal = false;
    if (pass.left_outcome == ListOutcome::kCancelled ||
        pass.right_outcome == ListOutcome::kCancelled) {
      pass.status = kErrUserCanceled;
    }
    return pass;
  }
  RowsOfListings(left_folder, right_folder, left_entries, right_entries, sink, context, &pass);
  return pass;
}

void RowsOfListings(StrDesc left_folder, StrDesc right_folder, const FolderSnapshot& left_entries,
                    const FolderSnapshot& right_entries, RowSink sink, void* context,
                    RowPass* out) {
  RowPass& pass = *out;
  try {
    ComparePass compare;
    // A far folder's listing told whether it holds a folder of adapted
    // copies (it is refused when it does): none is looked for here.
    compare.adapted_absent[0] =
        RemoteFolderOf(std::string_view(left_folder.ptr, left_folder.len)) != nullptr;
    compare.adapted_absent[1] =
        RemoteFolderOf(std::string_view(right_folder.ptr, right_folder.len)) != nullptr;
    PrepareListedPass(&compare, left_folder, right_folder, &left_entries, &right_entries,
                      kAdaptedFolder);
    Row row;
    std::string_view name, right_name;
    for (std::uint64_t i = 1; BuildPassRow(compare, i, &row, &name, &right_name); ++i) {
      if (row.marker != kMarkerEqual) pass.all_equal = false;
      sink(row, name, right_name, context);
      ++pass.rows;
    }
    pass.form_twins = compare.form_twins;
    for (int side = 0; side < 2; ++side) {
      const ComparePass::AdaptedFolder& a = compare.adapted_folders[side];
      pass.adapted[side].folder = a.path;
      if (a.unsearched) pass.adapted[side].outcome = ListOutcome::kUnreadable;
    }
    pass.adapted[2].folder = compare.current_folder;
    if (compare.current_unsearched) pass.adapted[2].outcome = ListOutcome::kUnreadable;
  } catch (const std::bad_alloc&) {
    // No memory for the rows: they end here, never passing for the whole.
    pass.status = kErrOutOfMemory;
    pass.all_equal = false;
  }
}

RowPass FillRowSet(StrDesc left_folder, StrDesc right_folder, RowSet* rows, bool unreadable_stops) {
  ClearRows(rows);
  RowPass pass = FillRows(left_folder, right_folder, &AddToSet, rows, unreadable_stops);
  rows->folder_id[0] = pass.folder_id[0];
  rows->folder_id[1] = pass.folder_id[1];
  rows->form_twins = pass.form_twins;
  return pass;
}
