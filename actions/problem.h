// A file action's failure as a value: its status, the file it concerns and
// the reason in words. Actions return problems; only the edges (the windows,
// the command-line tool) turn them into the detail log and the boxes.
#pragma once

#include <string>
#include <string_view>

#include "runtime/memory/status.h"
#include "runtime/memory/str_desc.h"

struct Problem {
  StatusWord status = kOk;  // kOk: no problem (path and reason empty)
  std::string path;         // the file it concerns, exact bytes
  std::string reason;       // what went wrong, in words ("" when the status says it all)

  [[nodiscard]] bool ok() const { return status == kOk; }
};

// A problem of the file at path.
[[nodiscard]] Problem FileProblem(StatusWord status, std::string_view path, std::string reason);
[[nodiscard]] Problem FileProblem(StatusWord status, StrDesc path, std::string reason);

// "path: reason" (the path alone when there is no reason; "" for no problem).
[[nodiscard]] std::string ProblemLine(const Problem& problem);

// The edge: puts the problem's line into the detail log, replacing what it
// held, for the error box; returns the problem's status. Nothing for kOk.
StatusWord ReportProblem(const Problem& problem);
