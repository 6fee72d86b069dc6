#!/usr/bin/env bash
# The release package as users get it: built by cpack from the optimised
# tree, accepted by lintian without a word, installed by dpkg into a scratch
# root, and run from there: vantoro-compare compares and says its version,
# the window starts offscreen and keeps running, the bash completion offers
# the actions and folders, and both man pages render without a warning.
#
#   release_test.sh BUILD_DIR
set -uo pipefail

build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! (cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/log" 2>&1; then
  cat "$tmp/log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
deb=$(ls "$tmp"/out/vantoro_*.deb 2>/dev/null | head -1)
[[ -f $deb ]] || { echo "FAIL: cpack made no package" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)

# Debian's own checker: nothing to say (root only needs to allow itself).
allow=()
[[ $(id -u) == 0 ]] && allow=(--allow-root)
lintian "${allow[@]}" "$deb" >"$tmp/lintian" 2>&1
[[ ! -s $tmp/lintian ]] || fail "lintian: $(cat "$tmp/lintian")"

# Installed by dpkg into a scratch root of its own (its dependencies are this
# machine's own packages).
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
if ! dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" \
  >"$tmp/dpkg" 2>&1; then
  fail "dpkg -i: $(cat "$tmp/dpkg")"
fi
dpkg --root="$root" -s vantoro 2>/dev/null | grep -q '^Status: install ok installed' ||
  fail "dpkg does not list vantoro as installed"

# vantoro-compare, as installed.
compare=$root/usr/bin/vantoro-compare
[[ $("$compare" --version) == "vantoro-compare $version" ]] || fail "--version: $("$compare" --version)"
mkdir -p "$tmp/left" "$tmp/right" "$tmp/data"
echo new >"$tmp/left/a.txt"
echo old >"$tmp/right/a.txt"
touch -d '2020-01-01' "$tmp/right/a.txt"
out=$(XDG_DATA_HOME=$tmp/data "$compare" "$tmp/left" "$tmp/right")
status=$?
[[ $status == 1 && $out == *" >> "* ]] || fail "the report gave $status: $out"

# The window, started offscreen through the installed launcher on the pair:
# still running when stopped, nothing said on its way up; and a command line
# of one folder refused with the usage.
XDG_DATA_HOME=$tmp/data QT_QPA_PLATFORM=offscreen timeout -s TERM 4 \
  "$root/usr/bin/vantoro" "$tmp/left" "$tmp/right" >"$tmp/window" 2>&1
status=$?
[[ $status == 124 ]] || fail "the window ended with $status: $(cat "$tmp/window")"
grep -viE 'propagateSizeHints|XDG_RUNTIME_DIR' "$tmp/window" | grep . >&2 && fail "the window said something"
[[ -d $tmp/data/vantoro ]] || fail "the launcher made no data folder"
XDG_DATA_HOME=$tmp/data QT_QPA_PLATFORM=offscreen "$root/usr/bin/vantoro" "$tmp/left" \
  >/dev/null 2>"$tmp/usage"
status=$?
[[ $status == 2 ]] && grep -q '^usage: vantoro' "$tmp/usage" || fail "one folder gave $status"

# The bash completion, where bash-completion looks for it.
completion=$root/usr/share/bash-completion/completions/vantoro-compare
[[ -f $completion ]] || fail "no bash completion"
complete_words() {  # the completions of the command line's last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
           _vantoro_compare; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
[[ $(complete_words vantoro-compare --all | sort | tr '\n' ' ') == \
  "--all-files-left --all-files-right " ]] || fail "completion of --all: $(complete_words vantoro-compare --all)"
[[ $(complete_words vantoro-compare --start-folder "$tmp/le") == "$tmp/left" ]] ||
  fail "completion of a folder: $(complete_words vantoro-compare --start-folder "$tmp/le")"
[[ $(complete_words vantoro-compare --undo "") == "" ]] || fail "--undo takes nothing"

# The man pages, as installed.
for page in vantoro vantoro-compare; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$root/usr/share/man/man1/$page.1.gz" \
    >/dev/null 2>"$tmp/warnings" || fail "man $page"
  [[ ! -s $tmp/warnings ]] || fail "man $page warns: $(cat "$tmp/warnings")"
done

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "release package $(basename "$deb"): lintian clean, installed and started"
