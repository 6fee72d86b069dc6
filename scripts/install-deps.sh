#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < "$here/packages.txt"
if ((${#missing[@]} == 0)); then
  exit 0
fi
sudo=""
if [[ "$(id -u)" != 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
# openssh-server is here for the tests' own sshd (on a free port of
# 127.0.0.1, started and stopped by each test): Debian's package would start
# the system's sshd on port 22 when it is installed. A policy-rc.d that
# refuses every start (exit 101) keeps it down while the packages install,
# and is removed afterwards only when it is ours; the service is left
# disabled, and nothing may listen on port 22 afterwards.
policy=/usr/sbin/policy-rc.d
ours_policy=""
if [[ " ${missing[*]} " == *" openssh-server "* && ! -e "$policy" ]]; then
  printf '#!/bin/sh\n# Put here by Vantoro'"'"'s install-deps.sh while packages install.\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  ours_policy=1
fi
remove_policy() { if [[ -n "$ours_policy" ]]; then $sudo rm -f "$policy"; fi; }
trap remove_policy EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
remove_policy
ours_policy=""
if [[ " ${missing[*]} " == *" openssh-server "* ]]; then
  if command -v systemctl >/dev/null && [[ -d /run/systemd/system ]]; then
    $sudo systemctl disable --now ssh.service ssh.socket >/dev/null 2>&1 || true
  else
    $sudo deb-systemd-helper disable ssh.service ssh.socket >/dev/null 2>&1 || true
    $sudo update-rc.d ssh disable >/dev/null 2>&1 || true
  fi
  if ss -ltnH 'sport = :22' | grep -q .; then
    echo "install-deps.sh: something listens on port 22 after openssh-server was installed" >&2
    exit 1
  fi
fi
