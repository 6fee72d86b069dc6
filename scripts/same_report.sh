#!/usr/bin/env bash
# Shows that two builds of vantoro-compare print the same report.
#
#   scripts/same_report.sh OLD NEW [N [LEFT RIGHT]...]
#
# OLD and NEW are two vantoro-compare programs; N (default 40) is the number
# of random folder pairs made for each family (FAMILIES, default "plain
# hostile bidi temp"); LEFT RIGHT are folder pairs that exist already (the
# benchmark's camera folders, say), compared in place and never changed.
# The pairs are made under a temporary folder by a seeded generator (SEED,
# default 1), so a rerun makes the very same pairs:
#  plain    plain names, files of random sizes and times;
#  hostile  names with control bytes, C1 characters (C2 80..C2 9F), invalid
#           UTF-8, quotes, backslashes, blanks at either end, leading dashes,
#           commas and wildcards, accents composed and decomposed, Japanese,
#           names of 255 bytes; links (to a file, to a folder, dangling, in a
#           loop), fifos, empty files, sub-folders, a folder where the other
#           side has a file; times equal, 1 s, 3 s, 1 h apart and within 2 s,
#           around midnight and the clock changes; files on one side only;
#           "Adap" folders and start folders holding a same-named file; and
#           arguments that are hostile, relative, missing, too long, links,
#           fifos or no folder;
#  bidi     the hostile family with the direction marks (U+061C, U+200E,
#           U+200F, U+202A..U+202E, U+2066..U+2069) in names and in
#           arguments that are named in messages;
#  temp     the hostile family with names of the copies' temporary pattern
#           (".<name>.vantoro-<12 of a-z0-9>.tmp"), some of them carrying the
#           mark of a killed copy's leftover, some near misses of the pattern.
# Two larger pairs of 1,000 and 10,000 files are added (LARGE="1000 10000";
# LARGE= leaves them out).
#
# Each pair is compared in several forms (FORMS, default all of them):
#  start      --start-folder START LEFT RIGHT
#  default    LEFT RIGHT, the per-user data folder as the start folder
#  nojournal  --start-folder START --no-journal LEFT RIGHT
#  full       --start-folder START LEFT RIGHT with standard output /dev/full
# and once, the commands that take no folders (--help, -h, --version,
# --list-backups and --undo with an empty or missing data folder or start
# folder, usage errors), with HOME set and not.
#
# Every run starts from the same state: the pair copied afresh from its
# pristine copy to one fixed place (so the paths in messages are the same),
# HOME and XDG_* in a fresh folder of their own, the same working folder,
# LANG, LC_ALL and TZ, and a 120 s time limit. Standard output bytes,
# standard error bytes, exit statuses, and the state left (the pair's files
# and the home folder: names, kinds, modes, sizes, times of files) are
# compared. One line is printed per difference. A difference of the temp
# family that is gone once the rows of temporary-pattern names are left out,
# or of any family that is gone once the direction marks and their \xHH
# escapes are read alike, is told as such. Then one line per family, and
# "identical" (exit 0) or the number of pairs that differ otherwise (exit 1).
# The temp family does not count towards that verdict (a build may list or
# hide those names), unless it differs elsewhere than in their rows. KEEP=1
# keeps the temporary folder; VERBOSE=1 prints each pair's exit status and
# rows.
set -euo pipefail
export LC_ALL=C  # the script handles names as bytes

usage() { echo "usage: $0 OLD NEW [N [LEFT RIGHT]...]" >&2; exit 2; }
[[ $# -ge 2 ]] || usage
old=$(readlink -f -- "$1")
new=$(readlink -f -- "$2")
count=${3:-40}
shift $(($# >= 3 ? 3 : 2))
(($# % 2 == 0)) || usage
given=("$@")
seed=${SEED:-1}
large=${LARGE-1000 10000}
families=${FAMILIES-plain hostile bidi temp}
forms=${FORMS:-start default nojournal full}
[[ -x $old && -x $new ]] || { echo "$0: OLD and NEW must be programs" >&2; exit 2; }
[[ $count =~ ^[0-9]+$ ]] || usage
command -v python3 >/dev/null || { echo "$0: python3 is needed" >&2; exit 2; }
for ((i = 0; i < ${#given[@]}; i++)); do
  [[ -d ${given[i]} ]] || { echo "$0: ${given[i]} is no folder" >&2; exit 2; }
  given[i]=$(readlink -f -- "${given[i]}")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/same_report.XXXXXX")
if [[ ${KEEP:-0} != 1 ]]; then
  trap 'rm -rf -- "$work"' EXIT
else
  echo "keeping $work" >&2
fi

# The generator: pristine/<k>-<family>/ holding L, R (or other names), start
# and what else the arguments name, and args: the LEFT and RIGHT arguments,
# NUL-separated, each led by "A" (a path under the pair's folder, given
# absolute) or "R" (given as it is, relative to the pair's folder).
python3 - "$work/pristine" "$seed" "$count" "$families" $large <<'PY'
import os, random, sys

root, seed, count, families = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split()
large = [int(x) for x in sys.argv[5:]]
rng = random.Random(seed)
os.makedirs(root)
root = root.encode()

T0 = 1700000000  # 2023-11-14, a fixed base: the pairs do not depend on today
# Instants near the local midnight and the clock changes of the TZ set below
# (CET/CEST), where the 2 s tolerance meets the change of date.
EDGES = [1711846799, 1711846800, 1729990799, 1729990800, 1700002799, 1700002800,
         1703977199, 1703977200, 0, 1, 86399, 946681199, 4102441199]
HOSTILE = [b"\x01", b"\x02", b"\t", b"\n", b"\r", b"\x1b[31m", b"\x1f", b"\x7f",
           b"\xc2\x80", b"\xc2\x85", b"\xc2\x9b", b"\xc2\x9f", b"\xc2\xa0",
           b"\xff", b"\xfe", b"\xc3(", b"\xe2\x80", b"\xed\xa0\x80", b"\xc0\xaf",
           b'"', b"'", b"\\", b"\\n", b"\\x41", b" ", b"caf\xc3\xa9", b"cafe\xcc\x81",
           b"\xc3\x85ngstr\xc3\xb6m", b"A\xcc\x8angstro\xcc\x88m", b"\xf0\x9f\x98\x80",
           b"*", b"?", b"[a]", b",", b";", b"%s", b"$HOME", b"~", b"-", b"--help", b"..",
           b"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", b"\xe3\x81\x8c", b"\xe3\x81\x8b\xe3\x82\x99",
           b"\xef\xbd\xb6\xef\xbe\x9e", b"\xe3\x80\x80", b"\xef\xbb\xbf", b"\xe2\x80\x8b"]
# U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
BIDI = [b"\xd8\x9c", b"\xe2\x80\x8e", b"\xe2\x80\x8f", b"\xe2\x80\xaa", b"\xe2\x80\xab",
        b"\xe2\x80\xac", b"\xe2\x80\xad", b"\xe2\x80\xae", b"\xe2\x81\xa6", b"\xe2\x81\xa7",
        b"\xe2\x81\xa8", b"\xe2\x81\xa9"]
PLAIN = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
TAG = b"0123456789abcdefghijklmnopqrstuvwxyz"

def plain_name():
    n = bytes(rng.choice(PLAIN) for _ in range(rng.randint(1, 12)))
    return n + rng.choice([b"", b".txt", b".dat", b".tar.gz", b".c"])

def temp_name():
    tag = bytes(rng.choice(TAG) for _ in range(12))
    base = plain_name() if rng.random() < 0.7 else hostile_name("hostile")
    name = b"." + base + b".vantoro-" + tag + b".tmp"
    miss = rng.random()
    if miss < 0.15:  # near misses of the pattern
        name = rng.choice([name[1:], name.replace(b".tmp", b".TMP"),
                           name.replace(b".vantoro-" + tag, b".vantoro-" + tag[:11]),
                           name.replace(tag, tag[:11] + b"Z"), name + b" "])
    return name[:255]

def hostile_name(family):
    pool = HOSTILE + (BIDI * 2 if family == "bidi" else [])
    kind = rng.random()
    if kind < 0.08:  # 255 bytes, the longest a name may be
        base = b"".join(rng.choice(pool + [b"x"]) for _ in range(4))
        filler = rng.choice([b"a", b"\xc3\xa9", b"\xc2\x9b", b"\xe6\x97\xa5", b"e\xcc\x81"]
                            + ([b"\xe2\x80\xae"] if family == "bidi" else []))
        name = base + filler * 200
        return name[:255] if len(name) >= 255 else name + b"z" * (255 - len(name))
    if kind < 0.20 and family == "temp":
        return temp_name()
    if kind < 0.26:  # blanks at either end
        return rng.choice([b" ", b"  ", b""]) + plain_name() + rng.choice([b" ", b"  ", b"\t", b""])
    if kind < 0.32:  # leading dashes
        return rng.choice([b"-", b"--", b"-- ", b"---"]) + rng.choice([plain_name(), b"help", b"version", b"start-folder", b"no-journal"])
    parts = [rng.choice(pool) if rng.random() < 0.6 else plain_name()
             for _ in range(rng.randint(1, 4))]
    return b"".join(parts)

def ok_name(n):
    return 0 < len(n) <= 255 and b"/" not in n and b"\0" not in n and n not in (b".", b"..")

def unique_names(k, family):
    hostile = family != "plain"
    seen, out = {b"Adap"}, []
    while len(out) < k:
        n = hostile_name(family) if hostile and rng.random() < 0.7 else plain_name()
        if ok_name(n) and n not in seen:
            seen.add(n)
            out.append(n)
    if hostile and out and rng.random() < 0.5:  # names a blank, a case or a form apart
        for extra in (out[0] + b" ", out[0].upper(), out[0] + b"\xc2\xa0", b" " + out[0],
                      out[0].replace(b"\xc3\xa9", b"e\xcc\x81")):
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
    return rng.choice([0, 0, 1, 2, 7, 100, 4095, 4096, 4097, 65536, rng.randint(0, 300000)])

def random_time():
    t = (rng.choice(EDGES) if rng.random() < 0.2 else T0 + rng.randint(-10**8, 10**7)) * 10**9
    return t + (0 if rng.random() < 0.3 else rng.randint(0, 999999999))

def mark(path):  # the mark a killed copy's leftover carries
    os.setxattr(path, b"user.vantoro.partial", b"1", follow_symlinks=False)

def odd_entry(lp, rp, names, t, size):
    """Links, fifos, sub-folders and marked files on one side or both."""
    kind = rng.choice(["link-file", "link-folder", "link-dangling", "link-self", "link-loop",
                       "link-up", "fifo", "fifo-both", "subfolder", "subfolder-both",
                       "link-both", "fifo-vs-link"])
    side, other = (lp, rp) if rng.random() < 0.5 else (rp, lp)
    if kind == "link-file":
        os.symlink(names[0] if names[0] != os.path.basename(side) else b"nowhere", side)
    elif kind == "link-folder":
        os.symlink(b".", side)
    elif kind == "link-dangling":
        os.symlink(b"nowhere/at all", side)
    elif kind == "link-self":
        os.symlink(os.path.basename(side), side)
    elif kind == "link-loop":
        os.symlink(os.path.basename(side) + b".other", side)
        other_end = side + b".other"
        if len(os.path.basename(other_end)) <= 255 and not os.path.lexists(other_end):
            os.symlink(os.path.basename(side), other_end)
    elif kind == "link-up":
        os.symlink(b"..", side)
    elif kind in ("fifo", "fifo-both"):
        os.mkfifo(side)
        if kind == "fifo-both":
            os.mkfifo(other)
            return
    elif kind in ("subfolder", "subfolder-both"):
        os.makedirs(side)
        write(os.path.join(side, b"inner"), 10)
        if kind == "subfolder-both":
            os.makedirs(other)
            return
    elif kind == "link-both":
        os.symlink(b"nowhere", side)
        os.symlink(b"nowhere", other)
        return
    elif kind == "fifo-vs-link":
        os.mkfifo(side)
        os.symlink(b"nowhere", other)
        return
    if rng.random() < 0.7:  # a file of that name on the other side
        write(other, size); stamp(other, t)

def make_pair(dirpath, n_names, family):
    hostile = family != "plain"
    L, R, S = (os.path.join(dirpath, b"L"), os.path.join(dirpath, b"R"),
               os.path.join(dirpath, b"start"))
    if hostile and rng.random() < 0.4:  # the folders' own names are hostile too
        L = os.path.join(dirpath, b"L" + hostile_name(family)[:200])
        R = os.path.join(dirpath, b"R" + hostile_name(family)[:200])
    for d in (L, R, S):
        os.makedirs(d)
    names = unique_names(n_names, family)
    adapted = {0: [], 1: []}
    for name in names:
        side = rng.random()
        t = random_time()
        size = random_size()
        lp, rp = os.path.join(L, name), os.path.join(R, name)
        if os.path.lexists(lp) or os.path.lexists(rp):  # taken by a link's other end
            continue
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
        if side < 0.38 and hostile:
            odd_entry(lp, rp, names, t, size)
            continue
        how = rng.choice(["equal", "equal", "near", "near", "older", "newer", "size",
                          "sametime-content", "seconds", "seconds"])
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
              "seconds": rng.choice([-3600, -3, -1, 0, 1, 3, 3600]) * 10**9,
              "older": -rng.choice([2001 * 10**6, 60 * 10**9, 86400 * 10**9, 400 * 86400 * 10**9]),
              "newer": rng.choice([2001 * 10**6, 3600 * 10**9, 86400 * 10**9])}[how]
        stamp(lp, t); stamp(rp, t + dt)
        if how != "equal" and rng.random() < 0.25:
            adapted.setdefault(rng.randint(0, 2), []).append(name)  # left, right or start
    if family == "temp":
        # Leftovers a killed copy left (marked, one link: proven, so hidden),
        # and marked files that are not proven (two links, a folder, a name
        # not of the pattern).
        for _ in range(rng.randint(1, 4)):
            folder = rng.choice([L, R])
            name = temp_name()
            if not ok_name(name) or os.path.lexists(os.path.join(folder, name)):
                continue
            p = os.path.join(folder, name)
            what = rng.choice(["proven", "proven", "proven", "two-links", "folder", "unmarked"])
            if what == "folder":
                os.makedirs(p)
            else:
                write(p, random_size()); stamp(p, random_time())
            if what != "unmarked":
                mark(p)
            if what == "two-links" and len(name) < 250:
                os.link(p, p[:-4] + b".link")
            if rng.random() < 0.3:  # the file it was to become, on either side
                base = name[1:name.rfind(b".vantoro-")] if name.startswith(b".") else b""
                for f in (L, R):
                    q = os.path.join(f, base)
                    if base and ok_name(base) and not os.path.lexists(q) and rng.random() < 0.6:
                        write(q, 5); stamp(q, T0 * 10**9)
        if rng.random() < 0.3:
            p = os.path.join(L, b"marked-not-temp")
            if not os.path.lexists(p):
                write(p, 3); stamp(p, T0 * 10**9); mark(p)
    # "Adap" folders holding a same-named file, and the start folder holding
    # one (it is searched for adapted copies too).
    for where, folder in ((0, L), (1, R), (2, S)):
        wanted = adapted.get(where, [])
        if where < 2 and (wanted or rng.random() < 0.3):
            adap = os.path.join(folder, b"Adap")
            if os.path.lexists(adap):
                continue
            if hostile and rng.random() < 0.15:
                write(adap, 3)  # "Adap" a file, not a folder
                continue
            if hostile and rng.random() < 0.1:
                os.symlink(b"nowhere", adap)  # "Adap" a dangling link
                continue
            os.makedirs(adap)
            for name in wanted:
                write(os.path.join(adap, name), 5)
            if rng.random() < 0.3:
                write(os.path.join(adap, b"unrelated"), 5)
        else:
            for name in wanted:
                if not os.path.lexists(os.path.join(folder, name)):
                    write(os.path.join(folder, name), 5)
    rel = lambda p: os.path.relpath(p, dirpath)
    left, right = b"A" + rel(L), b"A" + rel(R)
    if hostile and rng.random() < 0.35:  # arguments that are odd, or not usable folders
        trouble = rng.choice(["missing", "file", "same", "slash", "emptyleft", "relative",
                              "dotted", "dash", "toolong", "linkarg", "fifoarg", "dangling",
                              "startmissing"])
        mark_b = rng.choice(BIDI) if family == "bidi" else b""
        if trouble == "missing":
            right = right + b"-gone" + rng.choice([b"", b"\n\xff", b"\x1b[2J"]) + mark_b
        elif trouble == "file":
            f = b"afile" + rng.choice([b"", b"\x1b", b"\xc2\x9b"]) + mark_b
            write(os.path.join(dirpath, f), 4)
            right = b"A" + f
        elif trouble == "same":
            right = left
        elif trouble == "slash":
            left, right = left + b"/", right + b"//"
        elif trouble == "emptyleft":
            left = b"R"
        elif trouble == "relative":
            left, right = b"R" + rel(L), b"R./" + rel(R)
        elif trouble == "dotted":
            left = b"A" + rel(L) + b"/../" + rel(L) + b"/."
        elif trouble == "dash":
            d = rng.choice([b"-", b"--", b"-x"]) + mark_b + b"dash"
            os.makedirs(os.path.join(dirpath, d))
            left = b"R" + d
        elif trouble == "toolong":
            right = b"A" + b"/".join([b"x" * 250 + mark_b] * 20)
        elif trouble == "linkarg":
            os.symlink(rel(L), os.path.join(dirpath, b"Llink" + mark_b))
            left = b"RLlink" + mark_b
        elif trouble == "fifoarg":
            os.mkfifo(os.path.join(dirpath, b"fifo" + mark_b))
            right = b"Afifo" + mark_b
        elif trouble == "dangling":
            os.symlink(b"nowhere", os.path.join(dirpath, b"dangling" + mark_b))
            right = b"Rdangling" + mark_b
        elif trouble == "startmissing":
            with open(os.path.join(dirpath, b"start-arg"), "wb") as f:
                f.write(b"start-gone" + mark_b)
    with open(os.path.join(dirpath, b"args"), "wb") as f:
        f.write(left + b"\0" + right + b"\0")

k = 0
for family in families:
    for i in range(count):
        k += 1
        make_pair(os.path.join(root, b"%04d-%s" % (k, family.encode())), rng.randint(0, 40), family)
for n in large:
    k += 1
    d = os.path.join(root, b"%04d-large" % k)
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
        f.write(b"AL\0AR\0")
PY

# The commands that take no folders, one a line: the environment ("home":
# HOME and XDG_*; "nodata": without XDG_DATA_HOME; "nohome": neither HOME
# nor XDG_DATA_HOME), then the arguments, NUL-separated; "@" stands for the
# working folder. None of them acts on a file.
printf '%s\0' home --help >"$work/cmd.01"
printf '%s\0' home -h >"$work/cmd.02"
printf '%s\0' home --version >"$work/cmd.03"
printf '%s\0' home >"$work/cmd.04"
printf '%s\0' home --list-backups >"$work/cmd.05"
printf '%s\0' nodata --list-backups >"$work/cmd.06"
printf '%s\0' nohome --list-backups >"$work/cmd.07"
printf '%s\0' home --start-folder @/empty --list-backups >"$work/cmd.08"
printf '%s\0' home --start-folder @/gone --list-backups >"$work/cmd.09"
printf '%s\0' home --start-folder @/file --list-backups >"$work/cmd.10"
printf '%s\0' home --start-folder "@/gone"$'\xe2\x80\xae'"x"$'\n' --list-backups >"$work/cmd.11"
printf '%s\0' home --no-journal --list-backups >"$work/cmd.12"
printf '%s\0' home --list-backups extra >"$work/cmd.13"
printf '%s\0' home --undo >"$work/cmd.14"
printf '%s\0' home --start-folder @/empty --undo >"$work/cmd.15"
printf '%s\0' nohome --undo >"$work/cmd.16"
printf '%s\0' home @/L >"$work/cmd.17"
printf '%s\0' home @/L @/R @/R >"$work/cmd.18"
printf '%s\0' home --bogus @/L @/R >"$work/cmd.19"
printf '%s\0' home --bogus$'\xe2\x80\xae\x1b' @/L @/R >"$work/cmd.20"
printf '%s\0' home --export-equals @/L @/R >"$work/cmd.21"
printf '%s\0' home --all-files-right @/L >"$work/cmd.22"
printf '%s\0' home --no-journal --start-folder @/empty @/L @/R >"$work/cmd.23"
printf '%s\0' home --start-folder >"$work/cmd.24"
printf '%s\0' home --start-folder @/empty >"$work/cmd.25"
printf '%s\0' home --help extra >"$work/cmd.26"
printf '%s\0' home --version extra >"$work/cmd.27"
printf '%s\0' home -- @/L @/R >"$work/cmd.28"
printf '%s\0' home -x @/L @/R >"$work/cmd.29"
printf '%s\0' home --start-folder "" @/L @/R >"$work/cmd.30"
printf '%s\0' home --start-folder @/file @/L @/R >"$work/cmd.31"
printf '%s\0' home --start-folder @/empty --no-journal --no-journal @/L @/R >"$work/cmd.32"
printf '%s\0' home --start-folder @/empty --start-folder @/empty @/L @/R >"$work/cmd.33"
printf '%s\0' nohome @/L @/R >"$work/cmd.34"
printf '%s\0' nodata @/L @/R >"$work/cmd.35"
printf '%s\0' home "" "" >"$work/cmd.36"
printf '%s\0' home --HELP >"$work/cmd.37"
printf '%s\0' home --list-backups --undo >"$work/cmd.38"
printf '%s\0' home --start-folder @/empty --no-journal >"$work/cmd.39"
mkdir -p "$work/pristine/cmd/empty" "$work/pristine/cmd/L" "$work/pristine/cmd/R"
echo x >"$work/pristine/cmd/file"
echo a >"$work/pristine/cmd/L/a"
touch -d @1700000000 "$work/pristine/cmd/L/a"

live=$work/live  # where each run finds its pair: one place for every run
home=$work/home
out=$work/runs
mkdir -p "$out"

# The state a run left (names, kinds, modes; sizes and times of what is not
# a folder). The times of folders, and of files the run made or changed, are
# those of the run and differ from run to run: such a file is "new".
state_of() {
  [[ -e $1 ]] || { echo none; return; }
  { find "$1" -mindepth 1 -printf '%P\0%y\0%m\0'
    find "$1" -mindepth 1 ! -type d ! -cnewer "$work/stamp" -printf '%P\0%s\0%T@\0'
    find "$1" -mindepth 1 ! -type d -cnewer "$work/stamp" -printf '%P\0%s\0new\0'; } | md5sum
}

# The environment of a run: HOME and XDG_* in a fresh folder.
env_of() {
  rm -rf -- "$home"
  mkdir -p "$home/data" "$home/config" "$home/cache" "$home/state"
  mkdir -p -m 0700 "$home/runtime"
  run_env=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=CET-1CEST,M3.5.0,M10.5.0/3
           XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
           XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime")
  case $1 in
    home) run_env+=(HOME="$home" XDG_DATA_HOME="$home/data") ;;
    nodata) run_env+=(HOME="$home") ;;
    nohome) ;;
  esac
}

# run WHICH PROGRAM ARGS...: one run in the working folder $live, standard
# output to $out/WHICH.out (or /dev/full when $to_full); leaves .err, .rc and
# .state (of $state_dir and the home).
run() {
  local which=$1 prog=$2 rc=0
  shift 2
  local to=$out/$which.out
  if [[ $to_full == 1 ]]; then to=/dev/full; : >"$out/$which.out"; fi
  touch "$work/stamp"
  (cd "$live" && exec timeout 120 "${run_env[@]}" "$prog" "$@" >"$to" 2>"$out/$which.err" </dev/null) || rc=$?
  echo "$rc" >"$out/$which.rc"
  { state_of "$state_dir"; state_of "$home"; } >"$out/$which.state"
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

# alike KIND A B: whether A and B are the same once read alike: "temp" leaves
# out the lines that hold a name of the temporary pattern; "bidi" reads each
# direction mark, as it is or as \xHH escapes, as one token.
alike() {
  python3 - "$@" <<'PY'
import re, sys
kind, a, b = sys.argv[1], open(sys.argv[2], "rb").read(), open(sys.argv[3], "rb").read()
if kind == "temp":
    pat = re.compile(rb"\.vantoro-[0-9a-z]{12}\.tmp")
    norm = lambda t: b"\n".join(l for l in t.split(b"\n") if not pat.search(l))
else:
    marks = [b"\xd8\x9c", b"\xe2\x80\x8e", b"\xe2\x80\x8f"] + [b"\xe2\x80" + bytes([c]) for c in range(0xaa, 0xaf)] \
            + [b"\xe2\x81" + bytes([c]) for c in range(0xa6, 0xaa)]
    def norm(t):
        for m in marks:
            esc = b"".join(b"\\x%02x" % c for c in m)
            t = t.replace(esc, b"<MARK>").replace(m, b"<MARK>")
        return t
sys.exit(0 if norm(a) == norm(b) else 1)
PY
}

# compare LABEL FAMILY: compares the last old and new runs; 0 when the same,
# 1 when they differ only as intended (temp-pattern rows, direction marks),
# 2 otherwise. Prints one line per difference.
compare() {
  local label=$1 family=$2 verdict=0 what
  for what in out err; do
    cmp -s "$out/old.$what" "$out/new.$what" && continue
    local name=output; [[ $what == err ]] && name=error
    if [[ $family == temp ]] && alike temp "$out/old.$what" "$out/new.$what"; then
      echo "$label: standard $name differs only in rows of temporary-pattern names (intended)"
      ((verdict < 1)) && verdict=1
    elif alike bidi "$out/old.$what" "$out/new.$what"; then
      echo "$label: standard $name differs only in how direction marks are shown (intended)"
      ((verdict < 1)) && verdict=1
    else
      echo "$label: standard $name differs"
      verdict=2
    fi
    line_diffs "$out/old.$what" "$out/new.$what"
  done
  if [[ $(<"$out/old.rc") != $(<"$out/new.rc") ]]; then
    echo "$label: exit status differs: old $(<"$out/old.rc") new $(<"$out/new.rc")"
    # Rows of temporary-pattern names listed by one build may make it say 1.
    if [[ $family == temp && $verdict == 1 ]]; then :; else verdict=2; fi
  fi
  if ! cmp -s "$out/old.state" "$out/new.state"; then
    echo "$label: the runs left the files or the home folder in different states"
    verdict=2
  fi
  return "$verdict"
}

declare -A pairs_of runs_of rows_of differ_of intended_of
note() {  # note FAMILY FORM: one more run of each build, its rows counted once a pair
  runs_of[$1]=$((${runs_of[$1]:-0} + 1))
  if [[ $2 == "${forms%% *}" ]]; then rows_of[$1]=$((${rows_of[$1]:-0} + $(wc -l <"$out/old.out"))); fi
}

# The pairs made above: every form, each run on a fresh copy of the pair.
for pristine in "$work"/pristine/*-*/; do
  pristine=${pristine%/}
  k=${pristine##*/}
  family=${k#*-}
  mapfile -d '' -t raw <"$pristine/args"
  pair_args=()
  for a in "${raw[@]}"; do
    if [[ ${a:0:1} == A ]]; then pair_args+=("$live/${a:1}"); else pair_args+=("${a:1}"); fi
  done
  start=(--start-folder "$live/start")
  if [[ -e $pristine/start-arg ]]; then start=(--start-folder "$live/$(<"$pristine/start-arg")"); fi
  pairs_of[$family]=$((${pairs_of[$family]:-0} + 1))
  differ_of[$family]=${differ_of[$family]:-0}
  pair_differs=0 pair_intended=0
  for form in $forms; do
    for which in old new; do
      prog=$old; [[ $which == new ]] && prog=$new
      rm -rf -- "$live"
      cp -a -- "$pristine" "$live"
      env_of home
      state_dir=$live to_full=0
      case $form in
        start) run "$which" "$prog" "${start[@]}" "${pair_args[@]}" ;;
        default) run "$which" "$prog" "${pair_args[@]}" ;;
        nojournal) run "$which" "$prog" "${start[@]}" --no-journal "${pair_args[@]}" ;;
        full) to_full=1 run "$which" "$prog" "${start[@]}" "${pair_args[@]}" ;;
      esac
    done
    verdict=0
    compare "pair $k ($form)" "$family" || verdict=$?
    ((verdict == 2)) && pair_differs=1
    ((verdict == 1)) && pair_intended=1
    note "$family" "$form"
    if [[ ${VERBOSE:-0} == 1 && $form == start ]]; then
      echo "$k rc=$(<"$out/old.rc") rows=$(wc -l <"$out/old.out") err=$(wc -c <"$out/old.err")" >&2
    fi
  done
  differ_of[$family]=$((${differ_of[$family]} + pair_differs))
  intended_of[$family]=$((${intended_of[$family]:-0} + pair_intended))
done

# The pairs given: compared in place, with a fresh empty start folder.
family=given
for ((i = 0; i < ${#given[@]}; i += 2)); do
  L=${given[i]} R=${given[i + 1]}
  pairs_of[$family]=$((${pairs_of[$family]:-0} + 1))
  differ_of[$family]=${differ_of[$family]:-0}
  touch "$work/stamp"
  before=$({ state_of "$L"; state_of "$R"; })
  pair_differs=0 pair_intended=0
  for form in $forms; do
    for which in old new; do
      prog=$old; [[ $which == new ]] && prog=$new
      rm -rf -- "$live"
      mkdir -p "$live/start"
      env_of home
      state_dir=$live to_full=0
      case $form in
        start) run "$which" "$prog" --start-folder "$live/start" "$L" "$R" ;;
        default) run "$which" "$prog" "$L" "$R" ;;
        nojournal) run "$which" "$prog" --start-folder "$live/start" --no-journal "$L" "$R" ;;
        full) to_full=1 run "$which" "$prog" --start-folder "$live/start" "$L" "$R" ;;
      esac
    done
    verdict=0
    compare "given pair $((i / 2 + 1)) ($form)" "$family" || verdict=$?
    ((verdict == 2)) && pair_differs=1
    ((verdict == 1)) && pair_intended=1
    note "$family" "$form"
  done
  if [[ $before != "$({ state_of "$L"; state_of "$R"; })" ]]; then
    echo "given pair $((i / 2 + 1)): the runs changed its files"
    pair_differs=1
  fi
  differ_of[$family]=$((${differ_of[$family]} + pair_differs))
  intended_of[$family]=$((${intended_of[$family]:-0} + pair_intended))
done

# The commands that take no folders.
family=commands
for cmd in "$work"/cmd.*; do
  mapfile -d '' -t raw <"$cmd"
  mode=${raw[0]}
  cmd_args=()
  for a in "${raw[@]:1}"; do cmd_args+=("${a/#@/$live}"); done
  pairs_of[$family]=$((${pairs_of[$family]:-0} + 1))
  differ_of[$family]=${differ_of[$family]:-0}
  for which in old new; do
    prog=$old; [[ $which == new ]] && prog=$new
    rm -rf -- "$live"
    cp -a -- "$work/pristine/cmd" "$live"
    env_of "$mode"
    state_dir=$live to_full=0
    run "$which" "$prog" "${cmd_args[@]}"
  done
  verdict=0
  shown=$(printf ' %q' "${raw[@]:1}")
  compare "command ${cmd##*.} (${mode}:${shown})" "$family" || verdict=$?
  note "$family" "${forms%% *}"
  ((verdict == 2)) && differ_of[$family]=$((${differ_of[$family]} + 1))
  ((verdict == 1)) && intended_of[$family]=$((${intended_of[$family]:-0} + 1))
  if [[ ${VERBOSE:-0} == 1 ]]; then
    echo "command ${cmd##*.} rc=$(<"$out/old.rc") out=$(wc -c <"$out/old.out") err=$(wc -c <"$out/old.err")" >&2
  fi
done

failed=0
for family in $families large given commands; do
  [[ -n ${pairs_of[$family]:-} ]] || continue
  echo "$family: ${pairs_of[$family]} pairs, ${runs_of[$family]} runs of each build, ${rows_of[$family]} rows:" \
    "${differ_of[$family]} differ, ${intended_of[$family]:-0} differ only as intended"
  failed=$((failed + ${differ_of[$family]}))
done
if [[ $failed -eq 0 ]]; then
  echo "identical"
  exit 0
fi
echo "$failed pairs differ"
exit 1
