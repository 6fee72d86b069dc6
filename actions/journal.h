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

struct JournalFile {
  std::string path;    // exact bytes
  std::string backup;  // where the file's earlier content went ("" for kCreated)
  FileChange change = FileChange::kCreated;
  FileState after;         // what the action left at path (absent for kRemoved)
  FileState backup_state;  // the backup as it was made (absent when none)
};

struct JournalAction {
  std::int64_t id = 0;
  std::int64_t time = 0;  // seconds since 1970 UTC, when it began
  ActionKind kind = ActionKind::kCopy;
  std::string what;                // what it was, in words ("All Files >> /a to /b")
  std::int64_t undoes = 0;         // the action an undo or a redo put back (0: none)
  bool finished = false;           // it ran to its end (else it was cut short)
  std::int64_t undone_by = 0;      // the action that put it back (0: none)
  std::vector<JournalFile> files;  // in the order they were changed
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
  // Opens (or makes) the journal of the folder: true, or false with the
  // reason in error(). A journal that cannot be read is set aside first
  // (set_aside() names where) and a new one made.
  [[nodiscard]] bool Open(const std::string& folder);
  [[nodiscard]] bool IsOpen() const { return db_ != nullptr; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& set_aside() const { return set_aside_; }

  // Records an action before it changes anything: its id, or 0 on failure.
  [[nodiscard]] std::int64_t Begin(ActionKind kind, const std::string& what,
                                   std::int64_t undoes = 0);
  // Records one file the action changed; false on failure.
  [[nodiscard]] bool Record(std::int64_t action, const JournalFile& file);
  // The action ran to its end.
  [[nodiscard]] bool Finish(std::int64_t action);
  // The action was put back by another.
  [[nodiscard]] bool MarkUndone(std::int64_t action, std::int64_t by);

  // The action Undo puts back: the newest one not put back yet that is not
  // itself an undo (0 when there is none). The action Redo puts back: the
  // newest undo not put back yet, when no other action came after it.
  [[nodiscard]] std::int64_t NextToUndo();
  [[nodiscard]] std::int64_t NextToRedo();
  // An action with its files; false when there is no such action.
  [[nodiscard]] bool Read(std::int64_t id, JournalAction* action);
  // Every backup path the journal knows, with the action that made it.
  struct BackupOrigin {
    std::string backup;
    std::string path;  // the file it was saved from
    std::int64_t time;
    std::string what;
  };
  [[nodiscard]] std::vector<BackupOrigin> Backups();

 private:
  friend class JournalBatch;
  bool Prepare(const std::string& folder);
  bool Exec(const char* sql);
  bool Fail(const char* what);

  sqlite3* db_ = nullptr;
  std::string error_, set_aside_;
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
  friend void NoteFileChange(const std::string&, const std::string&, FileChange);
  friend class JournalBatch;
  Journal* journal_;
  std::int64_t action_;
  JournalScope* previous_;
  bool failed_ = false;
};

// While alive, the file changes recorded under the thread's current action
// go into the journal together, as one transaction (one flush for a batch
// of copies instead of one a file).
class JournalBatch {
 public:
  JournalBatch();
  ~JournalBatch();
  JournalBatch(const JournalBatch&) = delete;
  JournalBatch& operator=(const JournalBatch&) = delete;

 private:
  Journal* journal_ = nullptr;
};

// Records, under the thread's current action (if any), that path was
// changed: its backup (or "") and what it holds now.
void NoteFileChange(const std::string& path, const std::string& backup, FileChange change);

// The path from the root: a relative one taken from the current folder (the
// journal keeps only such paths, so that an undo from another folder finds
// the same files).
[[nodiscard]] std::string AbsolutePath(const std::string& path);

// The kind's name in words ("copy", "undo"...).
[[nodiscard]] const char* ActionKindName(ActionKind kind);
