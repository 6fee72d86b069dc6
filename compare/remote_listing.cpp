/*
 * Reads far sides' answers into the same FolderSnapshot records a local listing fills. SendHello
 * sends the greeting and ReadWelcome reads the answer, possibly after a listing request has
 * already gone out. ListRemoteFolder reads one folder's answer on the calling thread.
 * StartRemoteTree starts a reader thread that files each folder of the tree into the Tree's maps
 * under its lock, and TakeRemoteTreeFolder waits on those maps. Every frame of a request passes
 * through ReadAnswer, and a process-wide registry maps folder texts to RemoteFolder records that
 * the caller keeps alive.
 */
#include "compare/remote_listing.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "compare/entry_line.h"

namespace {

// Holds pointers only, not owned; every access holds g_registry_lock.
std::mutex g_registry_lock;
std::vector<RemoteFolder*> g_registry;

// What the far side said for a request that did not end well.
std::string DoneWords(const Frame& frame) {
  WireIn in{frame.payload};
  const auto status = static_cast<WireStatus>(in.U16());
  const std::string_view why = in.Text();
  std::string words = WireStatusWords(status);
  // The far side's reason is added only when the payload read whole.
  if (in.ok && !why.empty()) words += ": " + std::string(why);
  return words;
}

bool DoneOk(const Frame& frame) {
  WireIn in{frame.payload};
  return static_cast<WireStatus>(in.U16()) == WireStatus::kOk && in.ok;
}

// Why a frame could not be read, in words.
std::string ReadTrouble(ReadResult r, const OsError& error) {
  switch (r) {
    case ReadResult::kEnded:
      return "the far side ended the connection";
    case ReadResult::kFailed:
      return std::string("the connection failed: ") + error.reason();
    default:
      return "the far side sent what does not read";
  }
}

// A folder's listing being read.
struct Incoming {
  std::string path;
  std::unique_ptr<FolderSnapshot> snapshot = std::make_unique<FolderSnapshot>();
};

// Reads one of a listing's answers into the folders being read; a folder
// ended is handed to done(path, snapshot, outcome). True while the
// request goes on; false at its kDone (*ok: it ended well) or a failure
// (*trouble says it).
template <class Done>
bool ReadAnswer(RemoteFolder* far, std::uint32_t id, std::map<std::uint32_t, Incoming>* open,
                bool* ok, std::string* trouble, const Done& done) {
  Frame frame;
  OsError error;
  // Reads one frame per call; callers loop until it returns false.
  const ReadResult r = ReadFrame(&far->link, &frame, &error);
  *ok = false;
  if (r != ReadResult::kFrame) {
    *trouble = ReadTrouble(r, error);
    return false;
  }
  // A frame for another request ends this one as a failure.
  if (frame.id != id) {
    *trouble = "the far side answered a request not asked";
    return false;
  }
  WireIn in{frame.payload};
  switch (frame.type) {
    case WireType::kFolder: {
      const std::uint32_t number = in.U32();
      (void)in.U32();
      const std::string_view path = in.Text();
      const std::uint32_t entries = in.U32();
      const std::uint64_t name_bytes = in.U64();
      // Sized once, to what the folder's entries bring (bounded: a far side
      // that says more than it can send is not believed past a limit).
      if (!in.Whole() || entries > (1u << 26) || name_bytes > (1ull << 32)) break;
      // Created on the first kFolder for a number; later frames name the folder by that number.
      Incoming& folder = (*open)[number];
      folder.path = std::string(path);
      folder.snapshot->entries.reserve(entries);
      folder.snapshot->names.reserve(name_bytes);
      return true;
    }
    case WireType::kEntries: {
      std::uint32_t number = 0;
      // A separate reader takes only the folder number, to find its snapshot; TakeEntries is given
      // the whole payload.
      WireIn peek{frame.payload};
      number = peek.U32();
      const auto it = open->find(number);
      if (!peek.ok || it == open->end()) break;
      if (!TakeEntries(frame.payload, &number, it->second.snapshot.get())) break;
      return true;
    }
    case WireType::kListed: {
      const std::uint32_t number = in.U32();
      const std::uint32_t count = in.U32();
      const auto it = open->find(number);
      // Each index is four bytes, so a count the payload cannot hold is refused before the loop: a
      // 40-byte payload allows at most 10.
      if (!in.ok || it == open->end() || count > frame.payload.size() / 4) break;
      FolderSnapshot& s = *it->second.snapshot;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = in.U32();
        // An index must name an entry already received, so a folder's kEntries frames must come
        // before its kListed; a bad index fails the Whole check below.
        if (entry >= s.entries.size()) in.ok = false;
        s.listed.push_back(entry);
      }
      if (!in.Whole()) break;
      return true;
    }
    case WireType::kFolderEnd: {
      const std::uint32_t number = in.U32();
      const std::uint8_t outcome = in.U8();
      const auto it = open->find(number);
      // The outcome byte must lie within ListOutcome before it is cast.
      if (!in.Whole() || it == open->end() ||
          outcome > static_cast<std::uint8_t>(ListOutcome::kCancelled)) {
        break;
      }
      // The snapshot's ownership passes to done, and the folder then leaves the open map.
      done(it->second.path, std::move(it->second.snapshot), static_cast<ListOutcome>(outcome));
      open->erase(it);
      return true;
    }
    // Only kDone ends a request well, and only with a kOk status that reads.
    case WireType::kDone:
      *ok = DoneOk(frame);
      if (!*ok) *trouble = DoneWords(frame);
      return false;
    default:
      break;
  }
  *trouble = "the far side sent what does not read";
  return false;
}

// Whether the listing holds an entry named as the folder of adapted copies.
bool HoldsAdapted(const FolderSnapshot& snapshot) {
  const std::string_view adapted(kAdaptedFolder.ptr, kAdaptedFolder.len);
  // Every entry read is checked, not only the listed ones.
  for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
    if (snapshot.Name(i) == adapted) return true;
  }
  return false;
}

// Leftovers are kept.
void Clear(FolderSnapshot* snapshot) {
  snapshot->entries.clear();
  snapshot->names.clear();
  snapshot->listed.clear();
}

constexpr const char* kAdaptedOverSsh =
    "holds a folder of adapted copies (\"Adap\"): looking for adapted copies is not available "
    "over SSH yet";

}  // namespace

RemoteFolder::~RemoteFolder() {
  // Joins the tree's reader, whose lambda holds raw pointers to this record and its tree.
  if (tree && tree->reader.joinable()) tree->reader.join();
}

bool SendHello(RemoteFolder* far, std::uint32_t version) {
  WireOut hello;
  hello.U32(kWireMagic);
  hello.U32(version);
  // Recorded before sending, because ReadWelcome checks the far side's version against it.
  far->version = version;
  if (!QueueFrame(&far->link, WireType::kHello, 0, hello.bytes).ok() ||
      !FlushWire(&far->link).ok()) {
    far->trouble = "the far side cannot be reached";
    return false;
  }
  return true;
}

bool GreetFarSide(RemoteFolder* far, std::uint32_t version, std::string* why) {
  if (!SendHello(far, version)) {
    *why = far->trouble;
    return false;
  }
  return ReadWelcome(far, why);
}

bool ReadWelcome(RemoteFolder* far, std::string* why) {
  const std::uint32_t version = far->version;
  Frame frame;
  OsError error;
  const ReadResult r = ReadFrame(&far->link, &frame, &error);
  if (r != ReadResult::kFrame) {
    *why = ReadTrouble(r, error);
    return false;
  }
  // The welcome reads in order: magic, version, status, reason and served-folder count, then the
  // first folder's status, reason, device and inode.
  WireIn in{frame.payload};
  const std::uint32_t magic = in.U32();
  const std::uint32_t theirs = in.U32();
  if (frame.type != WireType::kWelcome || !in.ok || magic != kWireMagic) {
    *why = "the far side does not speak this program's protocol";
    return false;
  }
  // Versions are compared before the status, so a mismatch is reported with both numbers.
  if (theirs != version) {
    *why = "the far side speaks protocol version " + std::to_string(theirs) + ", this side " +
           std::to_string(version) + ": install one version of vantoro-compare on both";
    return false;
  }
  const auto status = static_cast<WireStatus>(in.U16());
  const std::string_view reason = in.Text();
  const std::uint32_t folders = in.U32();
  if (!in.ok || status != WireStatus::kOk) {
    *why = "the far side refused: " + std::string(reason);
    return false;
  }
  if (folders == 0) {
    *why = "the far side serves no folder";
    return false;
  }
  const auto first = static_cast<WireStatus>(in.U16());
  const std::string_view first_why = in.Text();
  far->id.dev = in.U64();
  far->id.ino = in.U64();
  if (!in.ok) {
    *why = "the far side's greeting does not read";
    return false;
  }
  if (first != WireStatus::kOk) {
    *why = first == WireStatus::kMissing ? "is not a folder" : "cannot be read";
    if (!first_why.empty()) *why += " (" + std::string(first_why) + ")";
    return false;
  }
  // Set only here, after every check has passed.
  far->greeted = true;
  return true;
}

bool AskRemoteListing(RemoteFolder* far, std::uint8_t flags) {
  WireOut list;
  list.U32(0);
  list.U16(kArchiveMask);
  list.U8(flags);
  list.Text("");
  // Ids start at 1 so that asked == 0 means no request is pending; a failed send puts it back to
  // 0.
  far->asked = far->next_id++;
  far->asked_flags = flags;
  if (!QueueFrame(&far->link, WireType::kList, far->asked, list.bytes).ok() ||
      !FlushWire(&far->link).ok()) {
    far->trouble = "the far side cannot be reached";
    far->asked = 0;
    return false;
  }
  return true;
}

ListOutcome ListRemoteFolder(RemoteFolder* far, FolderSnapshot* snapshot) {
  // A request sent ahead is used as it stands; otherwise a one-level listing is asked for now.
  if (far->asked == 0 && !AskRemoteListing(far, 0)) return ListOutcome::kUnreadable;
  const std::uint32_t id = far->asked;
  // Cleared at once, so the next listing asks anew whatever happens to this one.
  far->asked = 0;
  // The welcome is read only now, after the request has left, so neither waits on the other.
  if (!far->greeted && !ReadWelcome(far, &far->trouble)) return ListOutcome::kUnreadable;
  std::map<std::uint32_t, Incoming> open;
  ListOutcome outcome = ListOutcome::kUnreadable;
  bool got = false, ok = false;
  // Only the first folder ended is kept; the loop still reads on until kDone.
  const auto done = [&](const std::string&, std::unique_ptr<FolderSnapshot> s, ListOutcome o) {
    if (got) return;
    got = true;
    snapshot->entries = std::move(s->entries);
    snapshot->names = std::move(s->names);
    snapshot->listed = std::move(s->listed);
    outcome = o;
  };
  while (ReadAnswer(far, id, &open, &ok, &far->trouble, done)) {
  }
  // Success needs both a clean kDone and a folder's end; otherwise the snapshot is emptied.
  if (!ok || !got) {
    if (far->trouble.empty()) far->trouble = "the far side sent no listing";
    Clear(snapshot);
    return ListOutcome::kUnreadable;
  }
  // Only a folder that was read is checked for the adapted-copies entry.
  if (outcome == ListOutcome::kListed && HoldsAdapted(*snapshot)) {
    far->trouble = kAdaptedOverSsh;
    Clear(snapshot);
    return ListOutcome::kUnreadable;
  }
  return outcome;
}

bool StartRemoteTree(RemoteFolder* far) {
  if (!far->greeted) {
    far->trouble = "the far side was not greeted";
    return false;
  }
  // The tree record is made only once the request has gone out.
  if (!AskRemoteListing(far, kListTree)) return false;
  far->tree = std::make_unique<RemoteFolder::Tree>();
  const std::uint32_t id = far->asked;
  far->asked = 0;
  RemoteFolder::Tree* tree = far->tree.get();
  try {
    // The lambda holds raw pointers to far and tree, so EndRemoteTree or the destructor must join
    // it before they go.
    tree->reader = std::thread([far, tree, id] {
      std::map<std::uint32_t, Incoming> open;
      bool ok = false;
      const auto done = [&](const std::string& path, std::unique_ptr<FolderSnapshot> s,
                            ListOutcome o) {
        // Each folder is filed under the lock, and waiters are woken to look for their path.
        const std::lock_guard<std::mutex> hold(tree->lock);
        tree->outcomes[path] = o;
        tree->folders[path] = std::move(s);
        tree->arrived.notify_all();
      };
      // What went wrong is kept here until the end, then said under the
      // lock the walk's lanes hold when they look at it.
      std::string trouble;
      while (ReadAnswer(far, id, &open, &ok, &trouble, done)) {
      }
      const std::lock_guard<std::mutex> hold(tree->lock);
      // An earlier trouble is kept over the reader's.
      if (!trouble.empty() && far->trouble.empty()) far->trouble = trouble;
      // Set last, so a waiter whose folder never came wakes and finds it missing.
      tree->done = true;
      tree->arrived.notify_all();
    });
  } catch (...) {
    far->trouble = "no thread to read the far side's tree";
    return false;
  }
  return true;
}

ListOutcome TakeRemoteTreeFolder(RemoteFolder* far, const std::string& path,
                                 FolderSnapshot* snapshot) {
  RemoteFolder::Tree* tree = far->tree.get();
  if (tree == nullptr) return ListOutcome::kUnreadable;
  std::unique_lock<std::mutex> hold(tree->lock);
  // Waits until the folder is filed or the reader has finished.
  tree->arrived.wait(hold, [&] { return tree->done || tree->folders.count(path) != 0; });
  const auto it = tree->folders.find(path);
  if (it == tree->folders.end()) {
    if (far->trouble.empty()) far->trouble = "the far side's tree came without " + path;
    return ListOutcome::kUnreadable;
  }
  // Each folder can be taken once: it is erased here, so taking the same path again waits for the
  // reader's end and comes out kUnreadable.
  const std::unique_ptr<FolderSnapshot> s = std::move(it->second);
  const ListOutcome outcome = tree->outcomes[path];
  tree->folders.erase(it);
  // The lock is released before the vectors are moved into the caller's snapshot.
  hold.unlock();
  snapshot->entries = std::move(s->entries);
  snapshot->names = std::move(s->names);
  snapshot->listed = std::move(s->listed);
  if (outcome == ListOutcome::kListed && HoldsAdapted(*snapshot)) {
    // Relocked to file this folder's own reason, which RemoteFolderTrouble gives before the
    // link's.
    const std::lock_guard<std::mutex> again(tree->lock);
    tree->troubles[path] = kAdaptedOverSsh;
    Clear(snapshot);
    return ListOutcome::kUnreadable;
  }
  return outcome;
}

std::string RemoteFolderTrouble(RemoteFolder* far, const std::string& path) {
  if (far->tree) {
    const std::lock_guard<std::mutex> hold(far->tree->lock);
    const auto it = far->tree->troubles.find(path);
    if (it != far->tree->troubles.end()) return it->second;
  }
  return far->trouble;
}

void EndRemoteTree(RemoteFolder* far) {
  // After the join, the reader no longer writes far->trouble.
  if (far->tree && far->tree->reader.joinable()) far->tree->reader.join();
}

void AddRemoteFolder(RemoteFolder* far) {
  const std::lock_guard<std::mutex> hold(g_registry_lock);
  // The caller keeps the record alive until ForgetRemoteFolders.
  g_registry.push_back(far);
}

void ForgetRemoteFolders() {
  const std::lock_guard<std::mutex> hold(g_registry_lock);
  g_registry.clear();
}

RemoteFolder* RemoteFolderOf(std::string_view text) {
  const std::lock_guard<std::mutex> hold(g_registry_lock);
  for (RemoteFolder* far : g_registry) {
    if (far->text == text) return far;
  }
  return nullptr;
}

// The first match in registration order wins. With text "host:/a", the path "host:/a/b" gives
// below "b" and "host:/a" gives "", while "host:/ab" is skipped because its rest does not start
// with '/'. With text "host:/", the path "host:/x" gives "x".
RemoteFolder* RemoteFolderAbove(std::string_view path, std::string* below) {
  const std::lock_guard<std::mutex> hold(g_registry_lock);
  for (RemoteFolder* far : g_registry) {
    const std::string_view top = far->text;
    if (path.substr(0, top.size()) != top) continue;
    std::string_view rest = path.substr(top.size());
    if (!rest.empty() && top.back() != '/') {
      if (rest.front() != '/') continue;
      rest.remove_prefix(1);
    }
    *below = std::string(rest);
    return far;
  }
  return nullptr;
}
