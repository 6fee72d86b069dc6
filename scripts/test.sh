#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three
# times: with GCC under AddressSanitizer and UndefinedBehaviorSanitizer, with
# clang under UndefinedBehaviorSanitizer, so that behaviour one compiler
# happens to give (the order in which a call's arguments run, say) fails a
# test, and with clang under ThreadSanitizer; then builds the release package
# and tests it as users get it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

# run_suite DIR "CTEST ARGS" [CMAKE OPTIONS...]: builds the tree and runs
# its tests with the given ctest arguments (a label to leave out, say).
run_suite() {
  local dir="$1" ctest_args="$2"; shift 2
  "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DVANTORO_SANITIZE=ON "$@"
  # shellcheck disable=SC2086  # the ctest arguments are words
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" $ctest_args)
}

# Every test, the heavy ones too (tests/CMakeLists.txt labels them).
run_suite "$root/build/asan" "" -DCMAKE_CXX_COMPILER=g++
# The second compiler: the heavy tests (labels heavy and heavy-forks) have
# nothing more to show here.
run_suite "$root/build/clang" "-LE heavy" -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTORO_SANITIZERS=undefined
# The work the window runs off its thread, and everything else, under
# ThreadSanitizer; the heavy tests of the window's work too, but not the
# loops that kill a forked child at every call (label heavy-forks), which
# are about a kill, not about threads.
TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/tsan_suppressions.txt:${TSAN_OPTIONS:-}" \
  run_suite "$root/build/tsan" "-LE forks" -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTORO_SANITIZERS=thread
# The release package as users get it, from the optimised tree the first
# quick-start command builds: lintian, an install by dpkg into a scratch
# root, and the installed programs started.
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORO_TESTS=OFF
bash "$root/tests/packaging/release_test.sh" "$root/build/release"
