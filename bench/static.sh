#!/usr/bin/env bash
# The static-pie release binary against the normal, dynamically linked build, in the same
# hyperfine runs: the example Claude Code session (examples/claude) into Codex, where starting
# the program is most of the time, and a 200 MB generated Claude Code session into Codex (run.sh's
# D1), where the conversion is. Several rounds, each a hyperfine run of both, because a machine
# shared with other work moves the figures from minute to minute; each round's load average is
# printed beside it, and the CPU time (user plus system) beside the wall times.
#
# Usage: bench/static.sh [--static BIN] [--dynamic BIN] [--rounds N] [--size SIZE] [--scratch DIR]
#   --static BIN   default build/release/x86_64/driftbox (scripts/release.sh --no-check makes it)
#   --dynamic BIN  default build/bench/driftbox, built here in Release as bench/run.sh builds it
#   --rounds N     hyperfine runs of each workload (default 3)
#   --size SIZE    the big session's size (default 200M)
#   --scratch DIR  where the data goes (default /tmp/driftbox-bench, shared with bench/run.sh)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
static=$root/build/release/x86_64/driftbox
dynamic=
rounds=3
size=200M
scratch=/tmp/driftbox-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --static) static=${2:?--static needs a program}; shift ;;
    --dynamic) dynamic=${2:?--dynamic needs a program}; shift ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --size) size=${2:?--size needs a size}; shift ;;
    --scratch) scratch=${2:?--scratch needs a folder}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "static.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
say() { printf '%s\n' "$*" >&2; }

"$root/scripts/install-deps.sh" hyperfine
build=$root/build/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRIFTBOX_BENCH=ON >/dev/null
if [ -z "$dynamic" ]; then
  say "building driftbox (Release) and the generator in $build"
  ninja -C "$build" driftbox driftbox_bench_generate >/dev/null
  dynamic=$build/driftbox
else
  ninja -C "$build" driftbox_bench_generate >/dev/null
fi
[ -x "$static" ] || { say "static.sh: no $static: run scripts/release.sh --no-check, or pass --static BIN"; exit 2; }
# The labels must be right: the one without NEEDED entries is the static one.
readelf -d "$static" | grep -q NEEDED && { say "static.sh: $static needs shared libraries"; exit 2; }
readelf -d "$dynamic" | grep -q NEEDED || { say "static.sh: $dynamic needs no shared library"; exit 2; }
static=$(realpath "$static")
dynamic=$(realpath "$dynamic")
gen=$build/bench/generate
reset=$root/bench/reset-home.sh

# Data in bench/run.sh's layout, so that either script reuses what the other made.
data=$scratch/data
out=$scratch/out
mkdir -p "$data" "$out"
version=$("$gen" version)
if [ "$(cat "$scratch/.generator-version" 2>/dev/null || true)" != "$version" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  echo "$version" >"$scratch/.generator-version"
fi
convert_home=$data/convert
if [ ! -f "$convert_home/.bench-stamp" ]; then
  rm -rf "$convert_home"
  "$gen" codex --bytes 30K --seed 7 --home "$convert_home" >/dev/null
  touch "$convert_home/.bench-stamp"
fi
big=$data/claude-mixed-$size
if [ ! -s "$big.path" ]; then
  say "making a $size claude session (mixed)"
  rm -rf "$big"
  line=$("$gen" claude --bytes "$size" --seed 1 --shape mixed --home "$big")
  line=${line#path=}
  echo "${line%% bytes=*}" >"$big.path"
fi
big_session=$(cat "$big.path")
# The example home, made anew each time: the stamp after the copy, so that only what a run
# writes is newer than it.
example_home=$out/static-example-home
rm -rf "$example_home"
mkdir -p "$example_home"
cp -a "$root/examples/claude/." "$example_home/"
touch "$example_home/.bench-stamp"

csv=$out/static.csv
# row LABEL: of the last hyperfine run, the two medians, minimums and mean CPU times (user plus
# system: what other work on the machine moves least) and their ratios.
row() {
  awk -F, -v label="$1" -v load="$(cut -d' ' -f1 /proc/loadavg)" '
    function t(s) { return s < 1 ? sprintf("%.2f ms", s * 1e3) : sprintf("%.3f s", s) }
    $1 == "static" { sm = $4; smin = $7; scpu = $5 + $6 }
    $1 == "dynamic" { dm = $4; dmin = $7; dcpu = $5 + $6 }
    END {
      printf "%-30s %9s %9s %6.3f %9s %9s %6.3f %9s %9s %6.3f %5s\n", label, t(sm), t(dm), sm / dm,
        t(smin), t(dmin), smin / dmin, t(scpu), t(dcpu), scpu / dcpu, load
    }' "$csv"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows=()
for round in $(seq "$rounds"); do
  say "round $round of $rounds: the example"
  HOME=$example_home hyperfine -N --style none --output null --warmup 10 --runs 100 \
    --prepare "$reset $example_home" --export-csv "$csv" \
    -n static "$static claude codex" -n dynamic "$dynamic claude codex" >/dev/null
  rows+=("$(row "example claude -> codex ($round)")")
  say "round $round of $rounds: $size"
  HOME=$convert_home hyperfine -N --style none --output null --warmup 1 --runs 5 \
    --prepare "$reset $convert_home" --export-csv "$csv" \
    -n static "$static $big_session codex" -n dynamic "$dynamic $big_session codex" >/dev/null
  rows+=("$(row "$size claude -> codex ($round)")")
done
"$reset" "$convert_home"

{
  echo "static $static against dynamic $dynamic on $(nproc) cores," \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1);" \
    "load average $load_before at start, $(cut -d' ' -f1-3 /proc/loadavg) at end; $(date -u +%Y-%m-%d)"
  printf "%-30s %9s %9s %6s %9s %9s %6s %9s %9s %6s %5s\n" "workload (round)" static dynamic ratio \
    static dynamic ratio static dynamic ratio load
  printf "%-30s %9s %9s %6s %9s %9s %6s %9s %9s %6s %5s\n" "" median median "" min min "" cpu cpu "" ""
  printf '%s\n' "${rows[@]}"
} | tee "$out/static-table.txt"
