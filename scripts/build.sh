#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...]
# A new tree is configured with the options; an existing one is configured
# again when options are given, so that they apply (CMake redoes only what
# they change), and is left as it is when none are.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
elif (($# > 0)); then
  cmake -S "$root" -B "$dir" "$@"
fi
cmake --build "$dir" -j "$(nproc)"
