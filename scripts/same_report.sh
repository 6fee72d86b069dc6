#!/usr/bin/env bash
# Shows that two builds of vantoro-compare print the same report.
#
#   scripts/same_report.sh OLD NEW [N]
#
# OLD and NEW are two vantoro-compare programs; N (default 40) is the number
# of random folder pairs. The pairs are made under a temporary folder by a
# seeded generator (SEED, default 1), so a rerun makes the very same pairs:
# half of them with hostile names (control bytes, C1 characters C2 80..C2 9F,
# invalid UTF-8, quotes, backslashes, blanks at either end, U+202E and the
# other direction marks, commas and wildcards, names of 255 bytes, names of
# the copies' temporary pattern, folders where the other side has a file,
# links) and some given as hostile, missing or non-folder arguments; files of
# random sizes and modification times (equal, within 2 s, older, newer, on
# one side only, around midnight and the clock changes), and "Adap" folders
# and start folders holding a same-named file. Two larger pairs of 1,000 and
# 10,000 files are added (LARGE="1000 10000"; LARGE= leaves them out).
# TEMP_NAMES=0 leaves out the names of the copies' temporary pattern
# (".<name>.vantoro-<12 of a-z0-9>.tmp"), which a build may list or hide.
#
# Both programs run report-only on each pair, with the same environment and
# each run with a fresh start folder of its own (filled alike). Their
# standard output bytes, standard error bytes (the start folder's path
# replaced by <START>) and exit statuses are compared. One line is printed
# per difference, then "P pairs, M rows: identical" (exit 0) or the number
# of pairs that differ (exit 1). KEEP=1 keeps the temporary folder.
set -euo pipefail

usage() { echo "usage: $0 OLD NEW [N]" >&2; exit 2; }
[[ $# -ge 2 && $# -le 3 ]] || usage
old=$(readlink -f -- "$1")
new=$(readlink -f -- "$2")
count=${3:-40}
seed=${SEED:-1}
large=${LARGE-1000 10000}
[[ -x $old && -x $new ]] || { echo "$0: OLD and NEW must be programs" >&2; exit 2; }
[[ $count =~ ^[0-9]+$ ]] || usage
command -v python3 >/dev/null || { echo "$0: python3 is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/same_report.XXXXXX")
if [[ ${KEEP:-0} != 1 ]]; then
  trap 'rm -rf -- "$work"' EXIT
else
  echo "keeping $work" >&2
fi

# The generator: pairs/<k>/{L,R,start} (L and R may bear other names), and
# pairs/<k>/args holding the LEFT and RIGHT arguments, NUL-separated.
python3 - "$work/pairs" "$seed" "$count" $large <<'PY'
import os, random, sys

root, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
large = [int(x) for x in sys.argv[4:]]
rng = random.Random(seed)
TEMP_NAMES = os.environ.get("TEMP_NAMES", "1") != "0"
os.makedirs(root)

T0 = 1700000000  # 2023-11-14, a fixed base: the pairs do not depend on today
# Instants near the local midnight and the clock changes of the TZ set below
# (CET/CEST), where the 2 s tolerance meets the change of date.
EDGES = [1711846799, 1711846800, 1729990799, 1729990800, 1700002799, 1700002800,
         1703977199, 1703977200, 0, 1, 86399, 946681199, 4102441199]
HOSTILE = [b"\x01", b"\x02", b"\t", b"\n", b"\r", b"\x1b[31m", b"\x1f", b"\x7f",
           b"\xc2\x80", b"\xc2\x85", b"\xc2\x9b", b"\xc2\x9f", b"\xc2\xa0",
           b"\xff", b"\xfe", b"\xc3(", b"\xe2\x80", b"\xed\xa0\x80", b"\xc0\xaf",
           b'"', b"'", b"\\", b"\\n", b"\\x41", b" ", b"\xe2\x80\xae", b"\xe2\x80\x8f",
           b"\xe2\x81\xa6", b"\xd8\x9c", b"caf\xc3\xa9", b"\xf0\x9f\x98\x80", b"*", b"?",
           b"[a]", b",", b";", b"%s", b"$HOME", b"~", b"-", b"--help", b"..", b"\xe6\x97\xa5"]
PLAIN = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
TAG = b"0123456789abcdefghijklmnopqrstuvwxyz"

def plain_name():
    n = bytes(rng.choice(PLAIN) for _ in range(rng.randint(1, 12)))
    return n + rng.choice([b"", b".txt", b".dat", b".tar.gz", b".c"])

def hostile_name():
    kind = rng.random()
    if kind < 0.08:  # 255 bytes, the longest a name may be
        base = b"".join(rng.choice(HOSTILE + [b"x", b"\xe2\x80\xae"]) for _ in range(4))
        base = base.replace(b"/", b"")
        filler = rng.choice([b"a", b"\xc3\xa9", b"\xc2\x9b"])
        name = base + filler * 200
        return name[:255] if len(name) >= 255 else name + b"z" * (255 - len(name))
    if kind < 0.14 and TEMP_NAMES:  # the copies' temporary pattern
        tag = bytes(rng.choice(TAG) for _ in range(12))
        return b"." + plain_name() + b".vantoro-" + tag + b".tmp"
    if kind < 0.22:  # blanks at either end
        return rng.choice([b" ", b"  ", b""]) + plain_name() + rng.choice([b" ", b"  ", b"\t", b""])
    parts = [rng.choice(HOSTILE) if rng.random() < 0.6 else plain_name()
             for _ in range(rng.randint(1, 4))]
    return b"".join(parts)

def ok_name(n):
    return 0 < len(n) <= 255 and b"/" not in n and b"\0" not in n and n not in (b".", b"..")

def unique_names(k, hostile):
    seen, out = set(), []
    while len(out) < k:
        n = hostile_name() if hostile and rng.random() < 0.7 else plain_name()
        if ok_name(n) and n not in seen:
            seen.add(n)
            out.append(n)
    if hostile and rng.random() < 0.5:  # names a trailing blank or case apart
        for extra in (out[0] + b" ", out[0].upper(), out[0] + b"\xc2\xa0"):
            if ok_name(extra) and extra not in seen:
                seen.add(extra)
                out.append(extra)
    return out

def write(path, size, fill=None):
    with open(path, "wb") as f:
        if size:
            f.write(fill if fill is not None else bytes(rng.getrandbits(8) for _ in range(min(size, 64))) * (size // min(size, 64) + 1))
    os.truncate(path, size)

def stamp(path, t_ns):
    try:
        os.utime(path, ns=(t_ns, t_ns), follow_symlinks=False)
    except OSError:
        os.utime(path, ns=(T0 * 10**9, T0 * 10**9), follow_symlinks=False)

def random_size():
    return rng.choice([0, 1, 2, 7, 100, 4095, 4096, 4097, 65536, rng.randint(0, 300000)])

def make_pair(dirpath, n_names, hostile):
    L, R, S = (os.path.join(dirpath, b"L"), os.path.join(dirpath, b"R"),
               os.path.join(dirpath, b"start"))
    if hostile and rng.random() < 0.4:  # the folders' own names are hostile too
        L = os.path.join(dirpath, b"L" + hostile_name()[:200])
        R = os.path.join(dirpath, b"R" + hostile_name()[:200])
    for d in (L, R, S):
        os.makedirs(d)
    names = unique_names(n_names, hostile)
    adapted = {0: [], 1: []}
    for name in names:
        side = rng.random()
        t = (rng.choice(EDGES) if rng.random() < 0.2 else T0 + rng.randint(-10**8, 10**7)) * 10**9
        t += rng.randint(0, 999999999)
        size = random_size()
        lp, rp = os.path.join(L, name), os.path.join(R, name)
        if side < 0.12:  # left only
            write(lp, size); stamp(lp, t)
            continue
        if side < 0.22:  # right only
            write(rp, size); stamp(rp, t)
            continue
        if side < 0.28 and hostile:  # a folder on one side, a file on the other
            d, f = (lp, rp) if rng.random() < 0.5 else (rp, lp)
            os.makedirs(d)
            write(os.path.join(d, b"inner"), 10)
            write(f, size); stamp(f, t)
            continue
        if side < 0.31 and hostile:  # links: to a file, to nothing, to a folder
            target = rng.choice([b"../L", b"nowhere", names[0]])
            os.symlink(target, lp)
            write(rp, size); stamp(rp, t)
            continue
        how = rng.choice(["equal", "equal", "near", "near", "older", "newer", "size", "sametime-content"])
        write(lp, size)
        if how == "size":
            write(rp, size + rng.randint(1, 10))
        elif how == "sametime-content":
            write(rp, size)
        else:
            with open(lp, "rb") as src, open(rp, "wb") as dst:
                dst.write(src.read())
        dt = {"equal": 0, "size": 0, "sametime-content": 0,
              "near": rng.choice([-2000, -1999, -1500, -1000, -1, 1, 500, 1000, 1999, 2000, 2001, 3000]) * 10**6,
              "older": -rng.choice([2001 * 10**6, 60 * 10**9, 86400 * 10**9, 400 * 86400 * 10**9]),
              "newer": rng.choice([2001 * 10**6, 3600 * 10**9, 86400 * 10**9])}[how]
        stamp(lp, t); stamp(rp, t + dt)
        if how != "equal" and rng.random() < 0.25:
            adapted.setdefault(rng.randint(0, 2), []).append(name)  # left, right or start
    # "Adap" folders holding a same-named file, and the start folder holding
    # one (it is searched for adapted copies too).
    for where, folder in ((0, L), (1, R), (2, S)):
        wanted = adapted.get(where, [])
        if where < 2 and (wanted or rng.random() < 0.3):
            adap = os.path.join(folder, b"Adap")
            if hostile and rng.random() < 0.15:
                write(adap, 3)  # "Adap" a file, not a folder
                continue
            os.makedirs(adap)
            for name in wanted:
                write(os.path.join(adap, name), 5)
            if rng.random() < 0.3:
                write(os.path.join(adap, b"unrelated"), 5)
        else:
            for name in wanted:
                write(os.path.join(folder, name), 5)
    left, right = L, R
    if hostile and rng.random() < 0.2:  # arguments that are not usable folders
        trouble = rng.choice(["missing", "file", "same", "slash", "emptyleft"])
        if trouble == "missing":
            right = R + b"-gone" + rng.choice([b"", b"\xe2\x80\xae", b"\n\xff"])
        elif trouble == "file":
            right = os.path.join(dirpath, b"afile" + rng.choice([b"", b"\xe2\x80\xae\x1b"]))
            write(right, 4)
        elif trouble == "same":
            right = L
        elif trouble == "slash":
            left, right = L + b"/", R + b"//"
        else:
            left = b""
    with open(os.path.join(dirpath, b"args"), "wb") as f:
        f.write(left + b"\0" + right + b"\0")

k = 0
for i in range(count):
    k += 1
    make_pair(os.path.join(root.encode(), b"%03d" % k), rng.randint(0, 40), hostile=(i % 2 == 1))
for n in large:
    k += 1
    d = os.path.join(root.encode(), b"%03d" % k)
    L, R, S = (os.path.join(d, x) for x in (b"L", b"R", b"start"))
    for x in (L, R, S):
        os.makedirs(x)
    for j in range(n):
        name = b"f%06d%s" % (j, rng.choice([b"", b".txt", b" x", b"\xc3\xa9"]))
        size = rng.choice([0, 1, 100, 1000])
        t = (T0 + rng.randint(-10**7, 10**7)) * 10**9
        r = rng.random()
        if r < 0.9:
            write(os.path.join(L, name), size, b"a"); stamp(os.path.join(L, name), t)
        if r > 0.05:
            rp = os.path.join(R, name)
            write(rp, size if rng.random() < 0.9 else size + 1, b"a")
            stamp(rp, t + rng.choice([0, 0, 0, 10**9, 3 * 10**9, -3 * 10**9]))
    with open(os.path.join(d, b"args"), "wb") as f:
        f.write(L + b"\0" + R + b"\0")
PY

# One environment for both programs; the data folder is the work folder's.
run_env=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/home/data"
         LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=CET-1CEST,M3.5.0,M10.5.0/3)
mkdir -p "$work/home/data"

# The state of a pair's files (names, kinds, sizes, times), to show that
# neither run changed them.
state_of() { find "$1" -mindepth 1 -path "$1/run" -prune -o -printf '%P\0%y\0%s\0%T@\0' | md5sum; }

# run PAIR WHICH PROGRAM: runs one program on the pair with a fresh start
# folder filled as the pair's; leaves out, err (start folder as <START>), rc.
run_one() {
  local pair=$1 which=$2 prog=$3 start="$1/run/start-$2"
  rm -rf -- "$start"
  mkdir -p "$pair/run"
  cp -a -- "$pair/start" "$start"
  local rc=0
  "${run_env[@]}" "$prog" --start-folder "$start" "${pair_args[@]}" \
    >"$pair/run/$which.out" 2>"$pair/run/$which.err.raw" </dev/null || rc=$?
  echo "$rc" >"$pair/run/$which.rc"
  # The start folder is named as is on standard error (plain ASCII path).
  START="$start" python3 -c '
import os, sys
data = open(sys.argv[1], "rb").read().replace(os.environb[b"START"], b"<START>")
open(sys.argv[2], "wb").write(data)' "$pair/run/$which.err.raw" "$pair/run/$which.err"
}

# The lines that differ (at most 6), old "-" and new "+", bytes escaped.
line_diffs() {
  python3 - "$1" "$2" <<'PY'
import difflib, sys
a = open(sys.argv[1], "rb").read().split(b"\n")
b = open(sys.argv[2], "rb").read().split(b"\n")
out = [d for d in difflib.diff_bytes(difflib.unified_diff, a, b, n=0, lineterm=b"")
       if d[:1] in (b"-", b"+") and d[:3] not in (b"---", b"+++")]
for d in out[:6]:
    print("    %s %r" % ("old" if d[:1] == b"-" else "new", d[1:]))
if len(out) > 6:
    print("    ... %d more" % (len(out) - 6))
PY
}

pairs=0 rows=0 differing=0
for pair in "$work"/pairs/*/; do
  pair=${pair%/}
  k=${pair##*/}
  mapfile -d '' -t pair_args <"$pair/args"
  before=$(state_of "$pair")
  run_one "$pair" old "$old"
  run_one "$pair" new "$new"
  after=$(state_of "$pair")
  pairs=$((pairs + 1))
  rows=$((rows + $(wc -l <"$pair/run/old.out")))
  bad=0
  if ! cmp -s "$pair/run/old.out" "$pair/run/new.out"; then
    echo "pair $k: standard output differs ($(wc -l <"$pair/run/old.out") vs $(wc -l <"$pair/run/new.out") rows)"
    line_diffs "$pair/run/old.out" "$pair/run/new.out"
    bad=1
  fi
  if ! cmp -s "$pair/run/old.err" "$pair/run/new.err"; then
    echo "pair $k: standard error differs"
    line_diffs "$pair/run/old.err" "$pair/run/new.err"
    bad=1
  fi
  if [[ $(<"$pair/run/old.rc") != $(<"$pair/run/new.rc") ]]; then
    echo "pair $k: exit status differs: old $(<"$pair/run/old.rc") new $(<"$pair/run/new.rc")"
    bad=1
  fi
  if [[ $before != "$after" ]]; then
    echo "pair $k: a run changed the pair's files"
    bad=1
  fi
  differing=$((differing + bad))
  echo "$k rc=$(<"$pair/run/old.rc") rows=$(wc -l <"$pair/run/old.out") err=$(wc -c <"$pair/run/old.err")" >>"$work/summary"
done

if [[ ${VERBOSE:-0} == 1 ]]; then cat "$work/summary" >&2; fi
if [[ $differing -eq 0 ]]; then
  echo "$pairs pairs, $rows rows: identical"
  exit 0
fi
echo "$pairs pairs, $rows rows: $differing pairs differ"
exit 1
