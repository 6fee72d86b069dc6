// Putting actions back from the journal (actions/journal.h). Undo puts back
// the newest action not put back yet, as a whole: each file it replaced or
// removed is copied back from its backup, each file it created is removed;
// every step is the guarded copy or delete of any action, so what the undo
// replaces or removes is itself backed up, and the undo is journaled as an
// action that Redo puts back in turn. A file that is no longer what the
// action left there, or whose backup is gone or changed, is left alone and
// named. Nothing is left on the string area.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/journal.h"
#include "runtime/memory/status.h"

struct UndoOutcome {
  StatusWord status = kOk;              // 0; or why nothing at all was put back
  std::int64_t action = 0;              // the action put back (0: there was none)
  std::string what;                     // that action's words
  std::uint32_t put_back = 0;           // files copied back or removed
  std::vector<std::string> left_alone;  // "path: reason" of each file not put back
  std::string journal_problem;          // the journal could not record the undo ("" when it could)
  bool interrupted = false;  // the action put back had been cut short (a kill): only
                             // the files it changed were put back
  bool resumed = false;      // an undo a kill had cut short was finished
};

// Undo (redo false) or Redo (true) with the journal given (open).
[[nodiscard]] UndoOutcome UndoLast(Journal* journal, bool redo);

// Runs act as one journaled action: recorded in the journal of the folder
// before act begins, every file change of this thread under it, finished
// after. The journal's trouble goes to *problem ("" when none); act runs
// whatever it is (a missing journal never stops a copy).
void RunJournaled(const std::string& folder, ActionKind kind, const std::string& what,
                  const std::function<void()>& act, std::string* problem);

// RunJournaled's choices beside the action.
struct JournalChoice {
  // The action runs only when the journal records it: with the journal
  // unreadable, locked or read-only it does not run at all (*problem says
  // why). Off: it runs whatever the journal's trouble, as above.
  bool required = false;
  // Receives what opening the journal had to say besides: a journal set
  // aside as unreadable, actions a kill had cut short and that were settled.
  std::string* notice = nullptr;
  // The user chose to go on without the journal: it is not even opened
  // (so nothing waits for another program that holds it).
  bool without = false;
};
// As above; false when the action did not run (the journal was required
// and could not record it).
bool RunJournaled(const std::string& folder, ActionKind kind, const std::string& what,
                  const std::function<void()>& act, std::string* problem,
                  const JournalChoice& choice);

// Whether the journal of the folder can record an action now, asked
// without waiting long for another program that holds it; false with the
// reason in *problem.
[[nodiscard]] bool JournalCanRecord(const std::string& folder, std::string* problem);

// What opening a journal had to say besides its records ("" when nothing).
[[nodiscard]] std::string JournalNotice(const Journal& journal);
