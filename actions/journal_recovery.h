// Finishing or rolling back what the journal shows as cut short: changes a
// batch planned (written ahead) whose program was killed before it settled
// them. Run when the journal is opened, so at the start of either program
// and before any action.
#pragma once

#include <string>
#include <vector>

class Journal;

// For each planned, unsettled change of an action whose program no longer
// runs: a file that was replaced (or removed, or made) as planned is
// settled as done, with its backup found by its identity; a file that was
// not is settled as given up, and a backup made of it by a second link (a
// name that still shares the live file's bytes) is taken away. Such an
// action is then marked interrupted. A change whose folders cannot be
// opened, or are not the ones it worked in, is left for a later start.
// *notes receives one line a change settled ("path: ..."). False when the
// journal could not be read or written.
[[nodiscard]] bool RecoverInterrupted(Journal* journal, std::vector<std::string>* notes);
