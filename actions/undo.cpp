#include "actions/undo.h"

#include <algorithm>

#include "actions/file_services.h"
#include "platform/os/checked_calls.h"
#include "runtime/memory/string_area.h"

namespace {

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

// What stands at the file now if nothing but this journal's actions
// touched it since `action`: what the action left, or, when undos and
// redos of later actions put it back since, what the last of them left
// (undo puts a file back as a new file, so its identity is that one's).
// False with *why when a later action's change stands there (it was not
// put back) or the journal cannot tell; *done when this very undo put the
// file back already (an undo cut short and taken again).
bool ExpectedNow(Journal* journal, const JournalAction& action, const JournalFile& file,
                 std::int64_t undo, FileState* expected, bool* done, std::string* why) {
  *done = false;
  *expected = file.after;
  JournalAction by;
  JournalFile later;
  bool error = false;
  if (!journal->LatestChangeAfter(action.id, file.path, &by, &later, &error)) {
    if (!error) return true;
    *why = file.path + ": " + journal->error() + "; it was left as it is";
    return false;
  }
  if (by.id == undo) {
    *done = true;
    return true;
  }
  if (by.kind == ActionKind::kUndo || by.kind == ActionKind::kRedo) {
    *expected = later.after;
    return true;
  }
  *why = file.path + ": changed since the action; it was left as it is";
  return false;
}

// Puts one file back; false with *why when it is left alone. *already
// tells a file this undo had put back before a kill cut it short.
bool PutBack(Journal* journal, const JournalAction& action, const JournalFile& file,
             std::int64_t undo, std::string* why, bool* already) {
  FileState expected{};
  if (!ExpectedNow(journal, action, file, undo, &expected, already, why)) return false;
  if (*already) return true;
  const AreaScope area;
  bool done = false;
  switch (file.change) {
    case FileChange::kReplaced:
    case FileChange::kRemoved: {
      if (!BackupIntact(file, why)) break;
      // A removed file comes back only where nothing stands now; a replaced
      // one only over what the action left there; both only into the very
      // folders the action worked in.
      const FileState absent{};
      const ShownPair shown{&file.backup_state,
                            file.change == FileChange::kRemoved ? &absent : &expected,
                            file.backup_folder_id, file.folder_id};
      const BackedUpCopy copy =
          CopyWithBackup(MakeDesc(file.backup.data(), file.backup.size()),
                         MakeDesc(file.path.data(), file.path.size()), 0, &shown);
      done = copy.problem.ok();
      if (!done) {
        *why = copy.stale ? file.path + ": changed since the action; it was left as it is"
                          : ProblemLine(copy.problem);
      }
      break;
    }
    case FileChange::kCreated: {
      std::string backup;
      bool gone = false, stale = false;
      const Problem problem =
          DeleteWithBackup(file.path, expected, &backup, &gone, &stale, &file.folder_id);
      done = problem.ok();
      if (!done) {
        *why = stale ? file.path + ": changed since the action; it was left as it is"
                     : ProblemLine(problem);
      }
      break;
    }
  }
  return done;
}

}  // namespace

UndoOutcome UndoLast(Journal* journal, bool redo) {
  UndoOutcome outcome;
  // One undo or redo at a time, whichever program asks.
  if (!journal->TakeUndoTurn()) {
    outcome.status = kErrFileIO;
    outcome.journal_problem = journal->error();
    return outcome;
  }
  struct Turn {
    Journal* journal;
    ~Turn() { journal->ReleaseUndoTurn(); }
  } turn{journal};
  std::int64_t undo = 0;
  bool resumed = false;
  // The action is taken and the undo recorded in one transaction: two
  // programs never put the same action back.
  const std::int64_t id = journal->TakeForUndo(redo, redo ? "Redo of " : "Undo of ", &undo,
                                               &resumed);
  if (id == 0) {
    if (!journal->error().empty()) {
      outcome.status = kErrFileIO;
      outcome.journal_problem = journal->error();
    }
    return outcome;
  }
  JournalAction action;
  if (!journal->Read(id, &action)) {
    outcome.status = kErrFileIO;
    outcome.journal_problem = journal->error();
    return outcome;
  }
  outcome.action = id;
  outcome.resumed = resumed;
  outcome.interrupted = action.interrupted || !action.finished;
  // A redo is told by the action it brings back: the one the undo put back.
  outcome.what = action.what;
  if (redo && action.kind == ActionKind::kUndo) {
    JournalAction brought_back;
    if (journal->Read(action.undoes, &brought_back)) outcome.what = brought_back.what;
  }
  {
    JournalScope scope(journal, undo);
    // Back in time: the last file changed first.
    for (auto it = action.files.rbegin(); it != action.files.rend(); ++it) {
      std::string why;
      bool already = false;
      if (PutBack(journal, action, *it, undo, &why, &already)) {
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
  if (!journal->Finish(undo) && outcome.journal_problem.empty()) {
    outcome.journal_problem = journal->error();
  }
  return outcome;
}

void RunJournaled(const std::string& folder, ActionKind kind, const std::string& what,
                  const std::function<void()>& act, std::string* problem) {
  (void)RunJournaled(folder, kind, what, act, problem, JournalChoice{});
}

std::string JournalNotice(const Journal& journal) {
  std::string notice;
  if (!journal.set_aside().empty()) {
    notice = "the journal could not be read; it was set aside as " + journal.set_aside() +
             " and a new one begun (Undo knows nothing before this)";
  }
  if (!journal.recovered().empty()) {
    if (!notice.empty()) notice += "; ";
    notice += "an action cut short by a kill was settled: " +
              std::to_string(journal.recovered().size()) +
              (journal.recovered().size() == 1 ? " file" : " files") + " looked at";
  }
  if (!journal.recovery_problem().empty()) {
    if (!notice.empty()) notice += "; ";
    notice += "an action cut short could not be settled: " + journal.recovery_problem();
  }
  return notice;
}

bool RunJournaled(const std::string& folder, ActionKind kind, const std::string& what,
                  const std::function<void()>& act, std::string* problem,
                  const JournalChoice& choice) {
  problem->clear();
  if (choice.notice != nullptr) choice.notice->clear();
  Journal journal;
  std::int64_t action = 0;
  if (choice.without) {
    act();
    return true;
  }
  if (!journal.Open(folder)) {
    *problem = journal.error();
  } else {
    if (choice.notice != nullptr) *choice.notice = JournalNotice(journal);
    action = journal.Begin(kind, what);
    if (action == 0) *problem = journal.error();
  }
  if (action == 0 && choice.required) return false;
  {
    JournalScope scope(&journal, action);
    act();
    if (scope.failed() && problem->empty()) *problem = journal.error();
  }
  if (action != 0 && !journal.Finish(action) && problem->empty()) *problem = journal.error();
  return true;
}

bool JournalCanRecord(const std::string& folder, std::string* problem) {
  problem->clear();
  Journal journal;
  if (!journal.Open(folder) || !journal.CanWrite()) {
    *problem = journal.error();
    return false;
  }
  return true;
}
