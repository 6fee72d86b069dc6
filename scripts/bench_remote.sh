#!/usr/bin/env bash
# A far folder: vantoro-compare with its right folder reached over ssh (a
# local sshd of the benchmark's own on a free port of 127.0.0.1, reached
# through a relay that delays every chunk DELAY_MS each way) against the
# report of the same two folders both local, on camera-style folders of
# FILES files a side (100,000 by default). Paired runs (RUNS, 11 by
# default), medians; the rows of both are checked to be the same first.
# VANTORO_BENCH_DIR names a benchmark build tree to use as it is (else
# build/bench is built).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${VANTORO_BENCH_DIR:-}"
if [[ -n "$bench" ]]; then bench="$(cd "$bench" && pwd)"; fi
if [[ -z "$bench" ]]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DVANTORO_TESTS=OFF \
    -DVANTORO_BENCH=ON
  bench="$root/build/bench"
fi
files=${FILES:-100000}
runs=${RUNS:-11}
delay=${DELAY_MS:-25}
relay="${RELAY:-$bench/vantoro-bench-relay}"
size_root="${TMPDIR:-/tmp}/vantoro-size"
"$bench/vantoro-camera-folders" "$size_root" "$files"
left="$size_root/$files/left" right="$size_root/$files/right"

# The benchmark's own sshd: its keys, config and log in a folder of its own.
work=$(mktemp -d)
sshd_pid=""
cleanup() {
  if [[ -n "$sshd_pid" ]]; then kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
ssh-keygen -q -N '' -t ed25519 -f "$work/host_key"
ssh-keygen -q -N '' -t ed25519 -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
echo "vantoro-bench $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
CONFIG
cat >"$work/ssh_config" <<CONFIG
Host vantoro-bench
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  GlobalKnownHostsFile /dev/null
  HostKeyAlias vantoro-bench
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
  ProxyCommand $relay %h %p $delay
CONFIG
if [[ "$(id -u)" == 0 ]]; then mkdir -p /run/sshd; fi
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 200); do
  grep -qs "Server listening" "$work/sshd.log" && break
  kill -0 "$sshd_pid" 2>/dev/null || { cat "$work/sshd.log" >&2; exit 1; }
  sleep 0.05
done
ssh_command="ssh -F $work/ssh_config"
far=(--ssh-command "$ssh_command" --remote-command "$bench/vantoro-compare")
export XDG_DATA_HOME="$work/data"

status=0
"$bench/vantoro-compare" "$left" "$right" >"$work/local.out" || status=$?
far_status=0
"$bench/vantoro-compare" "${far[@]}" "$left" "vantoro-bench:$right" >"$work/far.out" || far_status=$?
if [[ $status != "$far_status" ]] || ! cmp -s "$work/local.out" "$work/far.out"; then
  echo "bench_remote.sh: the far report's rows or status differ from the local one's" >&2
  exit 1
fi

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
local_ms=() far_ms=() ssh_ms=()
for _ in $(seq "$runs"); do
  t=$(date +%s%N); "$bench/vantoro-compare" "$left" "$right" >/dev/null || true; local_ms+=("$(ms "$t")")
  t=$(date +%s%N); "$bench/vantoro-compare" "${far[@]}" "$left" "vantoro-bench:$right" >/dev/null || true
  far_ms+=("$(ms "$t")")
  t=$(date +%s%N); $ssh_command vantoro-bench true; ssh_ms+=("$(ms "$t")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
lm=$(median "${local_ms[@]}") fm=$(median "${far_ms[@]}") sm=$(median "${ssh_ms[@]}")
echo
echo "A far folder: $files camera-style files a side, the right one over ssh through a"
echo "relay of $delay ms each way; $runs paired runs, medians:"
echo "  both local:           $lm ms"
echo "  right over ssh:       $fm ms (+$((fm - lm)) ms; goal: at most +2000 ms)"
echo "  ssh alone (\"true\"):   $sm ms (the connection's own start)"
