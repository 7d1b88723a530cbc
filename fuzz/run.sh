#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS on a scratch copy of its seed corpus, one
# target after another on one core, then prints executions and findings per target.
#
#   fuzz/run.sh SECONDS [TARGET...]     (default: every target)
#
# DRIFTBOX_FUZZ_BUILD  build folder (default build/fuzz)
# DRIFTBOX_FUZZ_OUT    folder for the scratch corpora, logs and findings (default: a new folder in
#                      /dev/shm, else in TMPDIR). Kept when something was found, removed otherwise.
# Exits 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(json_line claude_reader codex_reader grok_reader folder_name truncate conversion)
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [TARGET...]   targets: ${all_targets[*]}" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [ -d "fuzz/corpus/$t" ] || { echo "unknown target: $t" >&2; exit 2; }
done

scripts/install-deps.sh clang libclang-rt-dev
build=${DRIFTBOX_FUZZ_BUILD:-build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRIFTBOX_FUZZ=ON -DDRIFTBOX_TESTS=OFF >/dev/null
ninja -C "$build" fuzz_targets

# The targets write files on every input; a memory file system keeps that from being the
# bottleneck.
if [ -n "${DRIFTBOX_FUZZ_OUT:-}" ]; then
  out=$DRIFTBOX_FUZZ_OUT
  mkdir -p "$out"
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=$(mktemp -d /dev/shm/driftbox-fuzz.XXXXXX)
else
  out=$(mktemp -d "${TMPDIR:-/tmp}/driftbox-fuzz.XXXXXX")
fi
out=$(cd "$out" && pwd)
repo=$(pwd)

options_for() {
  case $1 in
    folder_name) echo "-dict=$repo/fuzz/folder_name.dict -max_len=1024" ;;
    truncate) echo "-max_len=4096" ;;
    json_line) echo "-dict=$repo/fuzz/sessions.dict -max_len=4096" ;;
    *) echo "-dict=$repo/fuzz/sessions.dict -max_len=16384" ;;
  esac
}

symbolizer=$(command -v llvm-symbolizer || true)
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

found_any=0
summary=()
for t in "${targets[@]}"; do
  work=$out/$t
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings" "$work/tmp"
  cp "fuzz/corpus/$t/"* "$work/corpus/"
  echo "== $t: ${seconds}s"
  # -jobs=1 -workers=1: one fuzzing process at a time; its output goes to fuzz-0.log.
  # shellcheck disable=SC2046
  (cd "$work" && TMPDIR=$work/tmp "$repo/$build/fuzz/${t}_fuzz" corpus \
     -max_total_time="$seconds" -jobs=1 -workers=1 -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$work/findings/" $(options_for "$t") \
     >"$work/run.log" 2>&1) || true
  log=$work/fuzz-0.log
  [ -f "$log" ] || log=$work/run.log
  runs=$(awk '/stat::number_of_executed_units:/ {n += $2} END {print n + 0}' "$log")
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/findings" -type f | wc -l)
  if [ "$findings" -gt 0 ]; then
    found_any=1
    grep -E -m3 'ERROR: |property broken|runtime error' "$log" || true
    find "$work/findings" -type f | sed 's/^/   finding: /'
    echo "   log: $log"
    echo "   reproduce: $build/fuzz/${t}_fuzz FINDING"
  fi
  summary+=("$(printf '%-14s %12s executions %6s corpus %3s findings' "$t" "$runs" "$corpus" "$findings")")
done

echo
echo "fuzzed ${seconds}s per target:"
printf '%s\n' "${summary[@]}"
if [ "$found_any" -eq 1 ]; then
  echo "findings kept in $out"
  exit 1
fi
[ -n "${DRIFTBOX_FUZZ_OUT:-}" ] || rm -rf "$out"
