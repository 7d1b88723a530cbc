#!/usr/bin/env bash
# Times the driftbox command that npm installs against the bare binary it runs, on the small
# example session, under hyperfine: the packages are packed, served by the loopback stand-in
# registry (tests/npm_registry.js) and installed with npm install -g into a scratch prefix, once
# as usual (the install step makes the command the binary itself) and once with
# --ignore-scripts (the command is the JavaScript launcher, which starts Node and then the
# binary).
#
# Usage: bench/npm.sh [--rounds N] [--runs N] [--scratch DIR] [--build DIR] [--driftbox BIN]
#                     [--dist DIR]
#   --rounds N      hyperfine runs of the three commands (default 3): on a busy machine the
#                   rounds show how much the load moves the figures
#   --runs N        runs of each command per round (default 60)
#   --scratch DIR   where the packages, the prefixes and the home go (default
#                   /tmp/driftbox-bench/npm; no spaces)
#   --build DIR     the Release build folder (default build/bench)
#   --driftbox BIN  pack this binary instead of building one
#   --dist DIR      install the packages packed in DIR (say, a release's dist/) instead of
#                   packing them; the bare binary is then the one in @driftbox/linux-x64
#
# Rows: "bare" is the platform package's bin/driftbox, "installed" the prefix's bin/driftbox
# (npm's link), "JS launcher" the same after an install without scripts. Each runs
# `driftbox claude codex` in a copy of examples/claude (bench/reset-home.sh removes the written
# session before each run). Goal: installed <= 1.5x bare (median of the rounds' ratios).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=3 runs=60 scratch=/tmp/driftbox-bench/npm build="$root/build/bench" given_driftbox='' given_dist=''
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --scratch) scratch=${2:?--scratch needs a folder}; shift ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    --driftbox) given_driftbox=$(realpath "${2:?--driftbox needs a program}"); shift ;;
    --dist) given_dist=$(realpath "${2:?--dist needs a folder}"); shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "npm.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
case "$scratch" in
  *[[:space:]]*) echo "npm.sh: the scratch folder must not contain spaces: $scratch" >&2; exit 2 ;;
esac
say() { printf '%s\n' "$*" >&2; }

"$root/scripts/install-deps.sh" hyperfine
command -v npm >/dev/null || { say "npm.sh: npm is not installed"; exit 2; }
[ "$(node -p 'process.platform + "-" + process.arch')" = linux-x64 ] ||
  { say "npm.sh: runs on linux-x64 only"; exit 2; }
version=$(sed -n 's/^project(driftbox VERSION \([^ )]*\).*/\1/p' "$root/CMakeLists.txt")
rm -rf "$scratch"
mkdir -p "$scratch"

dist=$given_dist
if [ -z "$dist" ]; then
  binary=$given_driftbox
  if [ -z "$binary" ]; then
    say "building driftbox (Release) in $build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$build" driftbox driftbox-ls >/dev/null
    binary=$build/driftbox
  fi
  # The arm64 package is never installed here; any file stands in for its binary, and the
  # notices of the library the release links in are not timed.
  printf '#!/bin/sh\necho "arm64 stand-in" >&2; exit 1\n' >"$scratch/arm64-stand-in"
  cp "$scratch/arm64-stand-in" "$scratch/arm64-stand-in-ls"
  echo "notices stand-in: bench/npm.sh packs a development build" >"$scratch/notices"
  dist=$scratch/dist
  say "packing the npm packages into $dist"
  "$root/scripts/npm-packages.sh" "$version" "$dist" "$binary" "$scratch/arm64-stand-in" \
    "$scratch/notices" 2>/dev/null >/dev/null
fi

source "$root/tests/npm_sandbox.sh"
trap 'npm_sandbox_stop' EXIT
npm_sandbox_start "$dist" "$scratch" 3600
say "installing from the loopback registry"
npm install -g --prefix "$scratch/installed" "driftbox@$version" >/dev/null 2>&1
npm install -g --ignore-scripts --prefix "$scratch/launcher" "driftbox@$version" >/dev/null 2>&1
npm_sandbox_stop
bare=$scratch/installed/lib/node_modules/driftbox/node_modules/@driftbox/linux-x64/bin/driftbox
installed=$scratch/installed/bin/driftbox
launcher=$scratch/launcher/bin/driftbox
[ "$(head -c 4 "$(readlink -f "$installed")" | od -An -c | tr -d ' ')" = 177ELF ] ||
  { say "npm.sh: the installed command is not the binary"; exit 1; }
[ "$(head -n 1 "$launcher")" = '#!/usr/bin/env node' ] ||
  { say "npm.sh: the install without scripts did not leave the JavaScript launcher"; exit 1; }

home=$scratch/home
cp -a "$root/examples/claude" "$home"
touch "$home/.bench-stamp"
csv=$scratch/times.csv
# ms NAME COLUMN: a time of the command named NAME in hyperfine's CSV (column 4 the median,
# 7 the fastest run), in ms.
ms() { awk -F, -v name="$1" -v column="$2" '$1 == name { printf "%.2f", $column * 1000 }' "$csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "medians, and the fastest run in brackets; ratios of the medians to bare's"
printf '%-6s %-13s %-18s %-26s %s\n' round "load (1 min)" "bare ms" "installed ms" "JS launcher ms"
ratios=()
for round in $(seq "$rounds"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  (cd "$home" && HOME=$home hyperfine -N --style none --output null --warmup 5 --runs "$runs" \
    --prepare "$root/bench/reset-home.sh $home" --export-csv "$csv" \
    -n bare "$bare claude codex" -n installed "$installed claude codex" \
    -n launcher "$launcher claude codex") >/dev/null 2>"$scratch/hyperfine.err" ||
    { cat "$scratch/hyperfine.err" >&2; exit 1; }
  b=$(ms bare 4) i=$(ms installed 4) l=$(ms launcher 4)
  ratios+=("$(ratio "$i" "$b")")
  printf '%-6s %-13s %-18s %-26s %s\n' "$round" "$load" "$b ($(ms bare 7))" \
    "$i ($(ms installed 7)) $(ratio "$i" "$b")x" "$l ($(ms launcher 7)) $(ratio "$l" "$b")x"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
verdict=met
awk -v r="$median" 'BEGIN { exit !(r <= 1.5) }' || verdict=MISSED
echo "installed / bare, median of $rounds rounds: ${median}x (goal <= 1.5x: $verdict)"
[ "$verdict" = met ]
