#!/usr/bin/env bash
# The whole trees: vantoro-compare --recursive as a whole process against
# `rsync -rn -i --delete LEFT/ RIGHT/` (a dry run that lists what differs)
# and against a plain single-threaded walk of both trees by the C library
# (nftw, links not followed, a stat per entry: bench/nftw_walk.cpp), in
# paired rounds on trees of photo- and music-library folders (a tenth of the
# files differing, a twentieth on one side only, one album or day folder in
# 50 on one side only; bench/tree_folders.cpp), with its peak memory beyond
# the names' bytes; and the window showing the whole tree: from choosing the
# pair to its first rows painted and to the whole tree painted.
#
# TREE_SIZES (files a side; the folders are a tenth of that) chooses the
# sizes; the trees are made once below ${TMPDIR:-/tmp}/vantoro-tree
# (1,000,000 files a side take a minute or two and 2.2 million inodes).
# Run alone it builds build/bench first; VANTORO_BENCH_DIR names a tree
# already built instead, and VANTORO_REPORT another vantoro-compare to time
# (an older build, say).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${VANTORO_BENCH_DIR:-}"
if [[ -z "$bench" ]]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DVANTORO_TESTS=OFF \
    -DVANTORO_BENCH=ON
  bench="$root/build/bench"
fi
report="${VANTORO_REPORT:-$bench/vantoro-compare}"

sizes=${TREE_SIZES:-"100000 1000000"}
tree_root="${TMPDIR:-/tmp}/vantoro-tree"
# shellcheck disable=SC2086
"$bench/vantoro-tree-folders" "$tree_root" $sizes
empty="$tree_root/empty"
mkdir -p "$empty/left" "$empty/right"
mkdir -p -m 0700 "$tree_root/runtime"
export XDG_DATA_HOME="$tree_root/data" XDG_RUNTIME_DIR="$tree_root/runtime"
# The program's own fixed memory: its peak on two empty trees.
baseline=$("$bench/vantoro-tree-bench" 5 -- nftw "$bench/vantoro-nftw-walk" "$empty/left" \
  "$empty/right" -- vantoro-compare "$report" --recursive "$empty/left" "$empty/right" |
  sed -n 's/^report peak memory: \([0-9]*\) KiB$/\1/p')
echo
echo "Whole trees (photo and music libraries; a tenth of the files differing, a twentieth one-sided):"
for n in $sizes; do
  runs=$((n <= 10000 ? 51 : n <= 100000 ? 21 : 3))
  read -r files name_bytes folders < "$tree_root/$n/stats"
  echo
  echo "$n files a side ($files files and $folders folders in both trees), $runs paired rounds:"
  out=$("$bench/vantoro-tree-bench" "$runs" \
    -- "rsync -rn -i --delete" rsync -rn -i --delete "$tree_root/$n/left/" "$tree_root/$n/right/" \
    -- "nftw walk" "$bench/vantoro-nftw-walk" "$tree_root/$n/left" "$tree_root/$n/right" \
    -- "vantoro-compare -r" "$report" --recursive "$tree_root/$n/left" "$tree_root/$n/right")
  echo "$out"
  peak=$(echo "$out" | sed -n 's/^report peak memory: \([0-9]*\) KiB$/\1/p')
  echo "memory beyond the names: $(((peak - baseline) * 1024 / files - name_bytes / files)) bytes a file" \
    "(peak $peak KiB, $baseline KiB on empty trees; names $((name_bytes / files)) bytes a file)"
  window_runs=$((n <= 100000 ? 11 : 5))
  echo "the window (View > Whole Tree), from choosing the pair to the tree's first rows painted" \
    "and to the whole tree painted, $window_runs runs:"
  QT_QPA_PLATFORM=offscreen "$bench/vantoro-window-bench" --tree "$window_runs" \
    "$tree_root/$n/left" "$tree_root/$n/right"
done
