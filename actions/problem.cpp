/*
 * Builds Problem values and words them as one line. ReportProblem is the only place that puts that
 * line into the detail log.
 */
#include "actions/problem.h"

#include <utility>

#include "runtime/core/variable_store.h"
#include "runtime/memory/string_area.h"

Problem FileProblem(StatusWord status, std::string_view path, std::string reason) {
  return Problem{status, std::string(path), std::move(reason)};
}

Problem FileProblem(StatusWord status, StrDesc path, std::string reason) {
  // A null or error descriptor leaves the path empty rather than reading its bytes.
  const bool readable = path.ptr != nullptr && DescStatus(path) == kOk;
  return FileProblem(status, readable ? std::string_view(path.ptr, path.len) : std::string_view(),
                     std::move(reason));
}

std::string ProblemLine(const Problem& problem) {
  if (problem.ok()) return {};
  // An empty reason gives the path alone and an empty path gives the reason alone, otherwise
  // "/a/b: denied".
  if (problem.reason.empty()) return problem.path;
  if (problem.path.empty()) return problem.reason;
  return problem.path + ": " + problem.reason;
}

StatusWord ReportProblem(const Problem& problem) {
  if (problem.ok()) return kOk;
  const AreaScope area;
  // A line longer than 65535 bytes reaches the log cut to its first 65535.
  const std::string line = ProblemLine(problem);
  (void)AddDetail(problem.status, MakeDesc(line.data(), line.size() > 65535 ? 65535 : line.size()),
                  false);
  return problem.status;
}
