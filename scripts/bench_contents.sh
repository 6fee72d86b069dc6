#!/usr/bin/env bash
# Compare Contents: vantoro-compare --compare-contents as a whole process in
# paired rounds (bench/contents_bench.cpp; each round's first command
# rotating, medians) on folders made once below
# ${TMPDIR:-/tmp}/vantoro-contents-bench (bench/contents_folders.cpp):
#  - two pairs of equal 1 GiB files, warm (every file read once before):
#    against `cmp` of the same two pairs; the cache of content checks
#    forgotten before each run, so that every byte is read;
#  - the same, cold: the page cache of the four files dropped before each
#    run of either (fdatasync and POSIX_FADV_DONTNEED, no root needed:
#    bench/drop_cache.cpp), against `cat` of the four files to /dev/null;
#  - 10,000 pairs of equal files of 1 to 8 KiB (both copies of a pair of
#    one time): against the plain report of the same folders, with the
#    cache emptied before each run, then with it filled. With the cache
#    empty a third command shows the floor: the plain report followed by
#    a program that only opens, reads and closes every one of the files
#    (vantoro-contents-folders --read), what any comparison reading them
#    by name after the listing must add to it.
# The reports with the cache empty and filled are checked to be the same,
# and (every pair being equal) the same as the plain report.
#
# CONTENTS_RUNS (default 7) and CONTENTS_SMALL_RUNS (default 21) choose the
# rounds; CONTENTS_LARGE=0 skips the 1 GiB pairs (CONTENTS_SMALL=0 the small
# ones). The large files take 4 GiB of ${TMPDIR:-/tmp}; CONTENTS_CLEAN=1
# removes the folders at the end. Run alone it builds build/bench first;
# VANTORO_BENCH_DIR names a tree already built instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${VANTORO_BENCH_DIR:-}"
if [[ -z "$bench" ]]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DVANTORO_TESTS=OFF \
    -DVANTORO_BENCH=ON
  bench="$root/build/bench"
fi
report="$bench/vantoro-compare"
runs=${CONTENTS_RUNS:-7}
small_runs=${CONTENTS_SMALL_RUNS:-21}

data="${TMPDIR:-/tmp}/vantoro-contents-bench"
"$bench/vantoro-contents-folders" "$data"
start="$data/start"
mkdir -p -m 0700 "$start"
large_left="$data/large/left" large_right="$data/large/right"
large_files=("$large_left/a.bin" "$large_left/b.bin" "$large_right/a.bin" "$large_right/b.bin")
forget=(--before "$report" --start-folder "$start" --forget-content-checks)
drop=(--before "$bench/vantoro-drop-cache" "${large_files[@]}")
contents=("$report" --start-folder "$start" --compare-contents)
gib4=$((4 << 30))

# The rate of reading the four files (MB/s) at a median wall time in ms.
rate() { awk -v ms="$1" -v b="$gib4" 'BEGIN {printf "%.0f", b / 1e6 / (ms / 1000)}'; }
median_of() { echo "$1" | awk -v n="$2" '$1 == n {print $2}'; }

if [[ "${CONTENTS_LARGE:-1}" != 0 ]]; then
echo
echo "Compare Contents, two pairs of equal 1 GiB files, warm ($runs paired rounds):"
cat "${large_files[@]}" > /dev/null
"$bench/vantoro-contents-bench" "$runs" 1 \
  -- cmp --run cmp "$large_left/a.bin" "$large_right/a.bin" \
  --run cmp "$large_left/b.bin" "$large_right/b.bin" \
  -- vantoro-compare "${forget[@]}" --run "${contents[@]}" "$large_left" "$large_right"

echo
echo "The same, cold: the four files' page cache dropped before each run ($runs paired rounds):"
out=$("$bench/vantoro-contents-bench" "$runs" 0 \
  -- cat "${drop[@]}" --run cat "${large_files[@]}" \
  -- vantoro-compare "${forget[@]}" "${drop[@]}" --run "${contents[@]}" "$large_left" "$large_right")
echo "$out"
cat_rate=$(rate "$(median_of "$out" cat)")
report_rate=$(rate "$(median_of "$out" vantoro-compare)")
echo "rates: cat $cat_rate MB/s, vantoro-compare $report_rate MB/s" \
  "($(awk -v a="$report_rate" -v b="$cat_rate" 'BEGIN {printf "%.0f", 100 * a / b}') % of cat's)"
fi

small_left="$data/small/left" small_right="$data/small/right"
if [[ "${CONTENTS_SMALL:-1}" != 0 ]]; then
echo
echo "10,000 pairs of equal files of 1 to 8 KiB, the cache emptied before each run ($small_runs paired rounds):"
"$bench/vantoro-contents-bench" "$small_runs" 1 \
  -- plain --run "$report" --start-folder "$start" "$small_left" "$small_right" \
  -- floor --run "$report" --start-folder "$start" "$small_left" "$small_right" \
  --run "$bench/vantoro-contents-folders" --read "$small_left" "$small_right" \
  -- contents "${forget[@]}" --run "${contents[@]}" "$small_left" "$small_right"

echo
echo "The same with the cache filled ($small_runs paired rounds):"
"${contents[@]}" "$small_left" "$small_right" > "$data/filled.txt" || true
"$bench/vantoro-contents-bench" "$small_runs" 1 \
  -- plain --run "$report" --start-folder "$start" "$small_left" "$small_right" \
  -- contents --run "${contents[@]}" "$small_left" "$small_right"
"$report" --start-folder "$start" --forget-content-checks
"${contents[@]}" "$small_left" "$small_right" > "$data/empty.txt" || true
"$report" --start-folder "$start" "$small_left" "$small_right" > "$data/plain.txt" || true
if ! cmp -s "$data/empty.txt" "$data/filled.txt"; then
  echo "the reports with the cache empty and filled differ" >&2
  exit 1
elif ! cmp -s "$data/empty.txt" "$data/plain.txt"; then
  echo "the report comparing contents differs from the plain report" >&2
  exit 1
fi
echo "the reports with the cache empty and filled are the same, and the same as the plain report"
fi

if [[ "${CONTENTS_CLEAN:-0}" == 1 ]]; then rm -rf "$data"; fi
