#include "actions/undo.h"

#include <algorithm>

#include "actions/file_services.h"
#include "platform/os/checked_calls.h"
#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"

namespace {

std::string DetailLog() {
  const StrDesc log = GetVariable(kGroupMessages, kItemDetailLog);
  return log.ptr != nullptr ? std::string(log.ptr, log.len) : std::string();
}

// Whether the backup is still the file that was saved.
bool BackupIntact(const JournalFile& file, std::string* why) {
  FileState now{};
  if (!ReadFileState(file.backup.c_str(), &now).ok() || !now.present) {
    *why = file.path + ": its backup " + file.backup + " is gone; it was left as it is";
    return false;
  }
  if (!(now == file.backup_state)) {
    *why = file.path + ": its backup " + file.backup + " changed; it was left as it is";
    return false;
  }
  return true;
}

// Puts one file back; false with *why when it is left alone.
bool PutBack(const JournalFile& file, std::string* why) {
  const AreaMark mark = MarkArea();
  bool done = false;
  switch (file.change) {
    case FileChange::kReplaced:
    case FileChange::kRemoved: {
      if (!BackupIntact(file, why)) break;
      // A removed file comes back only where nothing stands now; a replaced
      // one only over what the action left there.
      const FileState absent{};
      const ShownPair shown{&file.backup_state,
                            file.change == FileChange::kRemoved ? &absent : &file.after};
      const BackedUpCopy copy =
          CopyWithBackup(MakeDesc(file.backup.data(), file.backup.size()),
                         MakeDesc(file.path.data(), file.path.size()), 0, &shown);
      done = copy.status == kOk;
      if (!done) {
        *why = copy.stale ? file.path + ": changed since the action; it was left as it is"
                          : DetailLog();
      }
      break;
    }
    case FileChange::kCreated: {
      std::string backup;
      bool gone = false, stale = false;
      const StatusWord st = DeleteWithBackup(file.path, file.after, &backup, &gone, &stale);
      done = st == kOk;
      if (!done) {
        *why = stale ? file.path + ": changed since the action; it was left as it is" : DetailLog();
      }
      break;
    }
  }
  ReleaseArea(mark);
  return done;
}

}  // namespace

UndoOutcome UndoLast(Journal* journal, bool redo) {
  UndoOutcome outcome;
  const std::int64_t id = redo ? journal->NextToRedo() : journal->NextToUndo();
  JournalAction action;
  if (id == 0 || !journal->Read(id, &action)) return outcome;
  outcome.action = id;
  // A redo is told by the action it brings back.
  const std::string prefix = "Undo of ";
  const std::string redone =
      action.what.rfind(prefix, 0) == 0 ? action.what.substr(prefix.size()) : action.what;
  outcome.what = redo ? redone : action.what;
  const std::string what = redo ? "Redo of " + redone : prefix + action.what;
  const std::int64_t undo = journal->Begin(redo ? ActionKind::kRedo : ActionKind::kUndo, what, id);
  if (undo == 0) outcome.journal_problem = journal->error();
  {
    JournalScope scope(journal, undo);
    // Back in time: the last file changed first.
    for (auto it = action.files.rbegin(); it != action.files.rend(); ++it) {
      std::string why;
      if (PutBack(*it, &why)) {
        ++outcome.put_back;
      } else {
        outcome.left_alone.push_back(why);
      }
    }
    if (scope.failed() && outcome.journal_problem.empty()) {
      outcome.journal_problem = journal->error();
    }
  }
  // Put back even when a file was left alone: the next Undo goes further
  // back, and the files left alone are named.
  if (undo != 0 && (!journal->Finish(undo) || !journal->MarkUndone(id, undo)) &&
      outcome.journal_problem.empty()) {
    outcome.journal_problem = journal->error();
  }
  return outcome;
}

void RunJournaled(const std::string& folder, ActionKind kind, const std::string& what,
                  const std::function<void()>& act, std::string* problem) {
  problem->clear();
  Journal journal;
  std::int64_t action = 0;
  if (!journal.Open(folder)) {
    *problem = journal.error();
  } else {
    action = journal.Begin(kind, what);
    if (action == 0) *problem = journal.error();
  }
  {
    JournalScope scope(&journal, action);
    act();
    if (scope.failed() && problem->empty()) *problem = journal.error();
  }
  if (action != 0 && !journal.Finish(action) && problem->empty()) *problem = journal.error();
}
