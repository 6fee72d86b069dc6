// The journal of the file actions: what each action did to which file, so
// that it can be put back. It lives in the start folder (the per-user data
// folder) as "journal.sqlite", an SQLite database in write-ahead-log mode
// with every record flushed: a kill or a power cut leaves it readable up to
// its last complete record (SQLite ignores a log whose tail is torn), and a
// database that cannot be read at all is set aside under a new name and a
// new one begun, never fatal. The window and vantoro-compare share it.
//
// An action (a copy, a delete, a pass, an export, an undo, a redo, a
// restore) is recorded before it changes anything; then, for each file it
// replaced, removed or created, the file's path, where its earlier content
// was saved (or that nothing was) and the state the action left it in.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/file_state.h"
#include "platform/os/folder_handle.h"

enum class ActionKind : std::uint8_t {
  kCopy = 1,     // one row's file copied across
  kDelete = 2,   // one row's file deleted
  kPass = 3,     // "All Files >>", "All Files <<", "Restore Equals <<"
  kExport = 4,   // "Export Equals", "Export Not Equals"
  kUndo = 5,     // an action put back
  kRedo = 6,     // an undo put back
  kRestore = 7,  // backups restored from the backups window
};

enum class FileChange : std::uint8_t {
  kReplaced = 1,  // a file stood there; its old content is in the backup
  kRemoved = 2,   // the file is gone; its content is in the backup
  kCreated = 3,   // no file stood there; the action made it
};

// Where a file change stands: planned (written ahead, before any file of
// its batch is touched), done, or given up (nothing of it happened, or a
// kill cut it short before it did and what it began was taken back).
enum class ChangeState : std::uint8_t { kPlanned = 0, kDone = 1, kGivenUp = 2 };

struct JournalFile {
  std::int64_t seq = 0;
  std::string path;    // exact bytes
  std::string backup;  // where the file's earlier content went ("" for kCreated)
  FileChange change = FileChange::kCreated;
  FileState after;         // what the action left at path (absent for kRemoved)
  FileState backup_state;  // the backup as it was made (absent when none)
  ChangeState state = ChangeState::kDone;
  FileState before;        // what stood at path when it was planned
  FileState source;        // what the copy carries (size and time; absent for a removal)
  std::string backup_folder;  // the backup's folder (absolute), and its identity
  FolderId backup_folder_id;
  std::string backup_name;    // the file's name in the tree (its first backup's name)
  FolderId folder_id;         // the file's folder, which an undo must find there still
};

// One change a batch is about to make, written ahead of it.
struct PlannedChange {
  std::string path;  // absolute
  FolderId folder_id;  // its folder
  FileChange change = FileChange::kCreated;
  FileState before, source;
  std::string backup_folder;  // "" when nothing is backed up
  FolderId backup_folder_id;
  std::string backup_name;
};

// What a planned change came to.
struct ChangeDone {
  std::int64_t id = 0;
  bool done = false;   // made (else given up)
  std::string backup;  // where the file's earlier content is (absolute; "" when none)
  FileState after, backup_state;
};

struct JournalAction {
  std::int64_t id = 0;
  std::int64_t time = 0;  // seconds since 1970 UTC, when it began
  ActionKind kind = ActionKind::kCopy;
  std::string what;                // what it was, in words ("All Files >> /a to /b")
  std::int64_t undoes = 0;         // the action an undo or a redo put back (0: none)
  bool finished = false;           // it ran to its end (else it was cut short)
  bool interrupted = false;        // a kill cut it short (found at a later start)
  std::int64_t undone_by = 0;      // the action that put it back (0: none)
  std::vector<JournalFile> files;  // done changes, in the order they were made
};

// One connection to the journal (one thread's; open one per thread).
class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The journal's file in a folder.
  [[nodiscard]] static std::string PathIn(const std::string& folder);
  // Whether the folder holds a journal (anything under its name).
  [[nodiscard]] static bool ExistsIn(const std::string& folder);
  // Opens (or makes) the journal of the folder: true, or false with the
  // reason in error(). A journal that cannot be read is set aside first
  // (set_aside() names where) and a new one made.
  [[nodiscard]] bool Open(const std::string& folder);
  [[nodiscard]] bool IsOpen() const { return db_ != nullptr; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& set_aside() const { return set_aside_; }
  // What opening it settled of actions a kill had cut short (a line a
  // file), and why that could not be done ("" when it could).
  [[nodiscard]] const std::vector<std::string>& recovered() const { return recovered_; }
  [[nodiscard]] const std::string& recovery_problem() const { return recovery_problem_; }

  // Whether an action can be recorded now: a write is begun and taken
  // back, waiting only a moment for another program that holds the journal.
  [[nodiscard]] bool CanWrite();
  // Records an action before it changes anything: its id, or 0 on failure.
  [[nodiscard]] std::int64_t Begin(ActionKind kind, const std::string& what,
                                   std::int64_t undoes = 0);
  // Records one file the action changed; false on failure.
  [[nodiscard]] bool Record(std::int64_t action, const JournalFile& file);
  // Records the changes of a batch before it touches a file, in one
  // transaction flushed to disk: their ids in *ids. False on failure.
  [[nodiscard]] bool Plan(std::int64_t action, const std::vector<PlannedChange>& planned,
                          std::vector<std::int64_t>* ids);
  // Records what planned changes came to, in one transaction.
  [[nodiscard]] bool Settle(const std::vector<ChangeDone>& outcomes);
  // Every change planned and not settled by an action whose program no
  // longer runs (a kill cut it short), with its action; and the marking of
  // such an action as interrupted once its changes are settled.
  [[nodiscard]] bool Unsettled(std::vector<std::pair<std::int64_t, JournalFile>>* found);
  [[nodiscard]] bool MarkInterrupted(std::int64_t action);
  // The latest done change of path by an action after `after`: false when
  // there is none (or it cannot be read: *error then says so).
  [[nodiscard]] bool LatestChangeAfter(std::int64_t after, const std::string& path,
                                       JournalAction* by, JournalFile* change, bool* error);
  // Takes the action to undo (redo false) or to redo, and records the undo
  // (or redo) of it, as one transaction: two programs never take the same
  // action. An interrupted undo or redo is taken again (its id in *resumed)
  // to finish what it began. 0 when there is nothing to take.
  // Waits until no other program puts an action back, then holds that
  // turn until Release: undos and redos run one at a time, so that the undo
  // of an older action finds what the undo of a newer one left.
  [[nodiscard]] bool TakeUndoTurn();
  void ReleaseUndoTurn();
  [[nodiscard]] std::int64_t TakeForUndo(bool redo, const std::string& what_prefix,
                                         std::int64_t* undo_id, bool* resumed);
  // The action ran to its end.
  [[nodiscard]] bool Finish(std::int64_t action);

  // The action Undo puts back: the newest one not put back yet that is not
  // itself an undo (0 when there is none). The action Redo puts back: the
  // newest undo not put back yet, when no other action came after it.
  [[nodiscard]] std::int64_t NextToUndo();
  [[nodiscard]] std::int64_t NextToRedo();
  // An action with its files; false when there is no such action.
  [[nodiscard]] bool Read(std::int64_t id, JournalAction* action);
  // The journal's schema version (PRAGMA user_version).
  static constexpr int kSchemaVersion = 2;
  // Every backup path the journal knows, with the action that made it.
  struct BackupOrigin {
    std::string backup;
    std::string path;  // the file it was saved from
    std::int64_t time;
    std::string what;
  };
  [[nodiscard]] std::vector<BackupOrigin> Backups();

 private:
  bool Prepare(const std::string& folder);
  bool Recover();
  bool Close();
  bool NewerVersionRefused();
  bool Upgrade();
  bool HoldOwnerLock(const std::string& folder);
  [[nodiscard]] bool OwnerRuns(std::int64_t pid);
  bool Exec(const char* sql);
  bool Fail(const char* what);

  sqlite3* db_ = nullptr;
  int owner_lock_ = -1;  // this program's lock: held while the journal is open
  std::string error_, set_aside_, recovery_problem_;
  std::vector<std::string> recovered_;
};

// The thread's current action: while a scope is alive, each file change the
// copies and deletes of this thread make is recorded under it.
class JournalScope {
 public:
  JournalScope(Journal* journal, std::int64_t action);
  ~JournalScope();
  JournalScope(const JournalScope&) = delete;
  JournalScope& operator=(const JournalScope&) = delete;
  // Whether a record failed (the action is then not fully journaled).
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  friend void NotePlannedChanges(const std::vector<PlannedChange>&, std::vector<std::int64_t>*);
  friend void NoteChangesDone(const std::vector<ChangeDone>&);
  Journal* journal_;
  std::int64_t action_;
  JournalScope* previous_;
  bool failed_ = false;
};

// Records, under the thread's current action (if any), the changes of a
// batch before it touches a file: their ids (0 each when nothing is
// journaled). A journal that cannot record them marks the scope failed.
void NotePlannedChanges(const std::vector<PlannedChange>& planned, std::vector<std::int64_t>* ids);
// Records what they came to.
void NoteChangesDone(const std::vector<ChangeDone>& outcomes);

// The path from the root: a relative one taken from the current folder (the
// journal keeps only such paths, so that an undo from another folder finds
// the same files).
[[nodiscard]] std::string AbsolutePath(const std::string& path);

// The kind's name in words ("copy", "undo"...).
[[nodiscard]] const char* ActionKindName(ActionKind kind);
