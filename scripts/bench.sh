#!/usr/bin/env bash
# Installs what is missing, builds optimised and runs the benchmarks:
#  1. the row pass in process against a plain pass (folders of 250 to 2,000
#     files);
#  2. folders of any size: vantoro-compare as a whole process against a plain
#     single-threaded program that opens both folders and stats every entry,
#     on camera-style folders of 1,000, 10,000, 100,000 and 1,000,000 files a
#     side (paired runs, medians), its peak memory, and the window's time
#     from choosing a pair to its first rows painted against the report's;
#  3. "All Files >>" with its backups: vantoro-compare against rsync (and the
#     pass in process against a plain loop), one ">>" of a 1 GiB file
#     against cp, cp and sync, and the pass on a simulated slow device with
#     one copy at a time against two;
#  4. the window's file actions, run off its thread, against the same
#     actions of vantoro-compare: "All Files >>" over 2,000 files and one
#     ">>" of a 1 GiB file with its backup (paired runs, medians);
#  tree. the whole trees: vantoro-compare --recursive against rsync and a
#     plain walk of both trees (scripts/bench_tree.sh; TREE_SIZES).
#  contents. Compare Contents: two pairs of 1 GiB files against cmp (warm)
#     and cat (cold), 10,000 pairs of small files against the plain report
#     (scripts/bench_contents.sh).
# PARTS (a list of 1 2 3 4 tree contents) chooses the parts; all by default.
# VANTORO_BENCH_DIR names a benchmark build tree to use as it is (else
# build/bench is built).
# SIZES (a list of files a side) chooses the sizes of the second part; the
# folders are made once, below ${TMPDIR:-/tmp}/vantoro-size (1,000,000 files
# a side take some 30 s to make and 2 million inodes).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${VANTORO_BENCH_DIR:-}"
if [[ -z "$bench" ]]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DVANTORO_TESTS=OFF \
    -DVANTORO_BENCH=ON
  bench="$root/build/bench"
fi
parts=" ${PARTS:-1 2 3 4 tree contents} "
part() { [[ "$parts" == *" $1 "* ]]; }
if part 1; then
"$bench/vantoro-bench" "$@"
fi

if part 2; then
sizes=${SIZES:-"1000 10000 100000 1000000"}
size_root="${TMPDIR:-/tmp}/vantoro-size"
# shellcheck disable=SC2086
"$bench/vantoro-camera-folders" "$size_root" $sizes
empty="$size_root/empty"
mkdir -p "$empty/left" "$empty/right"
mkdir -p -m 0700 "$size_root/runtime"
export XDG_DATA_HOME="$size_root/data" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$size_root/runtime"
baseline=$("$bench/vantoro-whole-process" 5 "$bench/vantoro-stat-folders" \
  "$bench/vantoro-compare" "$empty/left" "$empty/right" | sed -n 's/^report peak memory: \([0-9]*\) KiB$/\1/p')
echo
echo "Folders of any size (camera-style names; a tenth differing, a tenth one-sided):"
previous=""
for n in $sizes; do
  runs=$((n <= 1000 ? 501 : n <= 10000 ? 101 : n <= 100000 ? 21 : 5))
  echo
  echo "$n files a side, $runs paired runs, vantoro-compare against the plain program:"
  out=$("$bench/vantoro-whole-process" "$runs" "$bench/vantoro-stat-folders" \
    "$bench/vantoro-compare" "$size_root/$n/left" "$size_root/$n/right")
  echo "$out"
  # Files listed: 95 % of the names on each side; each name is 23 bytes.
  files=$((n * 19 / 10))
  peak=$(echo "$out" | sed -n 's/^report peak memory: \([0-9]*\) KiB$/\1/p')
  report_ms=$(echo "$out" | awk '$1 == "wall" {print $3}')
  # Memory beyond the names, from 10,000 files on (below, the program's own
  # fixed memory is most of it).
  memory=""
  if ((n >= 10000)); then
    memory="; memory beyond the names: $(((peak - baseline) * 1024 / files - 23)) bytes a file"
  fi
  echo "per file: $(awk -v ms="$report_ms" -v f="$files" 'BEGIN {printf "%.3f", ms * 1000 / f}') us$memory"
  if [[ -n "$previous" ]]; then
    echo "growth from the size before: $(awk -v a="$report_ms" -v b="$previous" 'BEGIN {printf "%.2f", a / b}')x"
  fi
  previous=$report_ms
  window_runs=$((n <= 10000 ? 51 : n <= 100000 ? 11 : 3))
  echo "the window, from choosing the pair to its first rows painted:"
  "$bench/vantoro-window-bench" "$window_runs" "$bench/vantoro-compare" \
    "$size_root/$n/left" "$size_root/$n/right"
done
fi

if part 3; then
echo
echo "\"All Files >>\" with backups, 200 of 2,000 files newer: vantoro-compare against rsync, one"
echo "large copy against cp, and the pass on a slow device:"
"$bench/vantoro-bulk-bench" 15 "$bench/vantoro-compare" 1024
fi

if part 4; then
echo
echo "The window's actions against vantoro-compare's (the window from choosing the pair to the work done):"
"$bench/vantoro-window-pass-bench" 15 "$bench/vantoro-compare" 1024
fi

if part tree; then
  VANTORO_BENCH_DIR="$bench" "$root/scripts/bench_tree.sh"
fi

if part contents; then
  VANTORO_BENCH_DIR="$bench" "$root/scripts/bench_contents.sh"
fi
