#!/usr/bin/env bash
# Installs the Debian packages that building and testing driftbox need, when any is missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libsimdjson-dev libgtest-dev libbenchmark-dev mandoc zsh dash fish "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # On a machine shared with other builds, wait for another apt run to finish rather than fail.
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    "${missing[@]}" >/dev/null
fi
