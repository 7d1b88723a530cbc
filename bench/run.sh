#!/usr/bin/env bash
# driftbox benchmarks. One command: builds driftbox in Release (build/bench), makes the seeded
# data (kept in the scratch folder and reused by later runs), times every workload against a
# reference command in the same hyperfine run, measures peak memory with /usr/bin/time, and
# prints one table.
#
# Usage: bench/run.sh [--quick] [--scratch DIR] [--build DIR] [--driftbox BIN] [--before BIN]
#                     [--only REGEX]
#   --quick        small sizes (1-10 MB sessions, stores of 500 files); a couple of minutes
#   --scratch DIR  where data and copies go (default /tmp/driftbox-bench; no spaces)
#   --build DIR    the Release build folder (default build/bench)
#   --driftbox BIN time this driftbox instead of building one (the generator is still built from
#                  this checkout): a build of another commit, measured on the same data and rows
#   --before BIN   also time BIN (a build of an earlier commit, say) in the same hyperfine runs as
#                  driftbox and the reference, so that before and after meet identical data and
#                  the same moment's machine. Under each row, a line "  before: now/before R"
#                  (R: driftbox's median over BIN's) with BIN's median, its ratio to the row's
#                  reference and goal, its peak RSS (one run) and ms/MB; input and reference are
#                  the row's above. Also for W4, W5, the 1 GB runs and the S spreads. BIN must
#                  not be the build run.sh makes (copy it elsewhere first)
#   --only REGEX   only the rows whose name matches REGEX (grep -E), e.g. '^(G|V)'; W0 is always
#                  timed (the S rows take its time off), and only rows that run make their data
#
# Workloads and goals (ratio = driftbox median / reference median, same hyperfine run). "cp" is
# cp of the input file, or of the file the conversion writes when that one is bigger (ref column
# "cp-out"): run.sh converts once before timing a row, and a row that writes more than it reads
# (T3 writes about 3 times its input, U1 and W0 a few KB more) is held against copying what it
# writes, which costs more than copying what it reads. Peak RSS stays against the input's size.
#   W0  a ~10 KB Claude Code session -> codex (writes 19 KB)   <= 3x   cp-out
#   D1-D6  every direction on 200 MB sessions of the mixed shape (the generator's --shape):
#       D1 claude -> codex, D2 codex -> claude                 <= 3x   cp
#       D3 grok -> codex, D4 claude -> grok, D5 codex -> grok, D6 grok -> claude
#                                                              <= 4x   cp
#   G1-G3  a few short turns and one tool result of ~100 MB (a 108 MB session): claude -> grok,
#       codex -> claude, grok -> codex                         <= 4x   cp
#   U1  a few short turns and one typed prompt of ~100 MB (108 MB): claude -> codex
#                                                              <= 4x   cp-out (4 KB more)
#   T1-T3  200 MB of short turns (a few hundred bytes a line): claude -> codex, codex -> claude
#                                                              <= 4x   cp
#       T3 grok -> claude (writes 617 MB)                      <= 4x   cp-out
#   A1  200 MB, every text plain ASCII: claude -> codex        <= 4x   cp
#   E1  200 MB, texts dense with escapes: claude -> codex      <= 4x   cp
#       D, G, U, T, A and E also: peak memory (RSS) <= 1.2x the input file
#   V1-V3  a few short turns and one line of 17 million single-digit values (34 MB) in a member
#       no reader reads: claude -> grok, codex -> claude, grok -> codex
#                                                              <= 4x   cp
#       also: peak memory against the input (no goal: the quick parse holds 12 bytes per value,
#       up to 6 times the line), and a run under an address space of 1 GB must convert
#   W4  "driftbox ID claude" and "driftbox codex claude" on a store of 20,000 small sessions
#                                                              <= 1.5x find over the three stores
#   W5  a small Claude session -> codex, with 2,000 Codex rollouts of 1 MB without base
#       instructions to search for a template                  <= 2x   cat of all those rollouts
#   S   D1 at 1, 10, 100 and 1000 MB, against cp: time per MB flat within 20% (max / min
#       <= 1.2); printed also with W0's time (starting the program on a tiny session) taken off
#       every run
# --quick makes the 200 MB, 108 MB and 34 MB sessions 10 MB. Sizes are in powers of 1000 (1 MB =
# 1,000,000 bytes). Every conversion writes a new session; bench/reset-home.sh removes it before
# the next run (hyperfine --prepare), so stores stay put; so does the conversion run before a row
# to find out what it writes. The machine should be otherwise idle: the table header shows the
# load average.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
quick=0
scratch=/tmp/driftbox-bench
build="$root/build/bench"
given_driftbox=
before=
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --scratch) scratch=${2:?--scratch needs a folder}; shift ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    --driftbox) given_driftbox=${2:?--driftbox needs a program}; shift ;;
    --before) before=${2:?--before needs a program}; shift ;;
    --only) only=${2:?--only needs a pattern}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
case "$scratch" in
  *[[:space:]]*) echo "run.sh: the scratch folder must not contain spaces: $scratch" >&2; exit 2 ;;
esac
# program_path OPTION PROGRAM: the full path of PROGRAM given with OPTION, as hyperfine runs it
# without a shell, from any folder: an executable file whose path has no spaces.
program_path() {
  local path
  if [ ! -f "$2" ] || [ ! -x "$2" ]; then
    echo "run.sh: $1 $2 is not an executable file" >&2
    exit 2
  fi
  path=$(realpath "$2")
  case "$path" in
    *[[:space:]]*) echo "run.sh: the path of $1 must not contain spaces: $path" >&2; exit 2 ;;
  esac
  echo "$path"
}
[ -z "$given_driftbox" ] || given_driftbox=$(program_path --driftbox "$given_driftbox")
[ -z "$before" ] || before=$(program_path --before "$before")

if [ "$quick" = 1 ]; then
  big=10M giant=10M tiny=10M store_sessions=500 w5_rollouts=500 w5_bytes=100K scaling=(1M 3M 10M) runs=5 w0_runs=20
else
  big=200M giant=108M tiny=34M store_sessions=20000 w5_rollouts=2000 w5_bytes=1M scaling=(1M 10M 100M 1000M) runs=10 w0_runs=30
fi

say() { printf '%s\n' "$*" >&2; }

# Tools: hyperfine and GNU time are Debian packages, installed with the build packages if missing.
"$root/scripts/install-deps.sh" hyperfine time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRIFTBOX_BENCH=ON >/dev/null
if [ -n "$given_driftbox" ]; then
  say "building the generator (Release) in $build; timing $given_driftbox"
  ninja -C "$build" driftbox_bench_generate >/dev/null
  driftbox=$given_driftbox
  measured="driftbox $given_driftbox (data and rows of $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
else
  say "building driftbox (Release) in $build"
  ninja -C "$build" driftbox driftbox_bench_generate >/dev/null
  driftbox="$build/driftbox"
  measured="driftbox $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
fi
if [ -n "$before" ]; then
  # The build just made would be timed against itself.
  if [ "$before" = "$(realpath "$driftbox")" ]; then
    say "run.sh: --before $before is the driftbox being timed; copy an earlier build elsewhere first"
    exit 2
  fi
  say "timing $before beside it (--before)"
  measured="$measured (before: $before)"
fi
gen="$build/bench/generate"
reset="$root/bench/reset-home.sh"

# Data made by another version of the generator is made again.
data="$scratch/data"
out="$scratch/out"
mkdir -p "$data" "$out"
version=$("$gen" version)
if [ "$(cat "$scratch/.generator-version" 2>/dev/null || true)" != "$version" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  echo "$version" >"$scratch/.generator-version"
fi

# session TOOL SHAPE SIZE: a session of TOOL in the generator's SHAPE of about SIZE bytes, alone
# in a home of its own, made once; prints the path of its file.
session() {
  local dir="$data/$1-$2-$3" line
  if [ ! -s "$dir.path" ]; then
    say "making a $3 $1 session ($2)"
    rm -rf "$dir"
    line=$("$gen" "$1" --bytes "$3" --seed 1 --shape "$2" --home "$dir")
    line=${line#path=}
    echo "${line%% bytes=*}" >"$dir.path"
  fi
  cat "$dir.path"
}

# bench_home NAME GENERATOR-ARGUMENTS...: a HOME made once by the generator, stamped so that
# reset-home.sh can take it back to this state; prints its path.
bench_home() {
  local dir="$data/$1"
  shift
  if [ ! -f "$dir/.bench-stamp" ]; then
    say "making home $(basename "$dir")"
    rm -rf "$dir"
    "$gen" "$@" --home "$dir" >/dev/null
    touch "$dir/.bench-stamp"
  fi
  echo "$dir"
}

file_bytes() { stat -c %s "$1"; }

rows=()
# Time per MB of the S rows, and the same once W0's time (starting the program, a run on a tiny
# session) is taken off; the before build's in the same order.
per_mb_scaling=()
per_mb_net=()
before_per_mb_scaling=()
before_per_mb_net=()
last_median=0
last_before_median=0

# peak_rss_kb PROGRAM HOME "ARGS" EXTRA: PROGRAM's peak RSS in KB over one run, HOME put back.
peak_rss_kb() {
  # shellcheck disable=SC2086  # the arguments are split on purpose, as hyperfine does
  HOME=$2 /usr/bin/time -f %M -o "$out/rss" "$1" $3 >/dev/null
  "$reset" "$2" $4
  tail -n 1 "$out/rss"
}

# row_line LABEL INPUT-BYTES MEDIAN REF-NAME REF-MEDIAN GOAL MEM-GOAL RSS-KB: a line of the table.
# The before build's line (ROW_OF_BEFORE=1) leaves out the input and the reference, which are the
# line's above.
row_line() {
  awk -v label="$1" -v input="$2" -v d="$3" -v ref="$4" -v r="$5" -v goal="$6" -v mem_goal="$7" -v rss="$8" \
    -v per_mb="${PER_MB:-0}" -v of_before="${ROW_OF_BEFORE:-0}" '
    function t(s) { return s < 0.001 ? sprintf("%.0f us", s * 1e6) : s < 1 ? sprintf("%.1f ms", s * 1e3) : sprintf("%.2f s", s) }
    function size(b) { return b < 1e6 ? sprintf("%.1f KB", b / 1e3) : sprintf("%.0f MB", b / 1e6) }
    BEGIN {
      ratio = d / r
      verdict = ratio <= goal ? "ok" : "MISS"
      rss_ratio = rss * 1024 / input
      mem = "-"
      if (mem_goal != "") mem = sprintf("%.2fx %s", rss_ratio, rss_ratio <= mem_goal ? "ok" : "MISS")
      else if (input >= 1e6) mem = sprintf("%.2fx", rss_ratio)
      pm = per_mb ? sprintf("%.2f", d * 1e3 / (input / 1e6)) : "-"
      shown_input = of_before ? "" : size(input)
      shown_ref_time = of_before ? "" : t(r)
      if (of_before) ref = ""
      printf "%-44s %9s %10s %-6s %10s %7.2fx %6s %-4s %9.1f MB %-11s %8s\n", label, shown_input, t(d), ref, shown_ref_time, ratio, "<=" goal "x", verdict, rss / 1024, mem, pm
    }'
}

# measure LABEL INPUT-BYTES HOME RUNS "DRIFTBOX-ARGS" REF-NAME "REF-COMMAND" GOAL [MEM-GOAL] [EXTRA]
# Times driftbox (and the --before build) and the reference command in one hyperfine run
# (medians), then measures each build's peak RSS once, and adds a row (and the before build's line
# under it). EXTRA is a file the reference writes (deleted before each run, like what driftbox
# writes).
measure() {
  local label=$1 input=$2 home=$3 runs=$4 args=$5 ref_name=$6 ref=$7 goal=$8 mem_goal=${9:-} extra=${10:-}
  local csv="$out/hyperfine.csv" warmup=1
  local commands=(-n driftbox "$driftbox $args")
  [ -z "$before" ] || commands+=(-n before "$before $args")
  commands+=(-n reference "$ref")
  say "timing $label"
  HOME=$home hyperfine -N --style none --output null --warmup "$warmup" --runs "$runs" \
    --prepare "$reset $home $extra" --export-csv "$csv" "${commands[@]}" >/dev/null
  local d r b
  d=$(awk -F, '$1 == "driftbox" { print $4 }' "$csv")
  r=$(awk -F, '$1 == "reference" { print $4 }' "$csv")
  b=$(awk -F, '$1 == "before" { print $4 }' "$csv")
  "$reset" "$home" $extra
  rows+=("$(row_line "$label" "$input" "$d" "$ref_name" "$r" "$goal" "$mem_goal" \
    "$(peak_rss_kb "$driftbox" "$home" "$args" "$extra")")")
  if [ -n "$before" ]; then
    local change
    change=$(awk -v d="$d" -v b="$b" 'BEGIN { printf "%.2fx", d / b }')
    rows+=("$(ROW_OF_BEFORE=1 row_line "  before: now/before $change" "$input" "$b" "$ref_name" "$r" \
      "$goal" "$mem_goal" "$(peak_rss_kb "$before" "$home" "$args" "$extra")")")
  fi
  if [ -n "${SCALING:-}" ]; then
    per_mb_scaling+=("$(per_mb "$d" 0 "$input")")
    per_mb_net+=("$(per_mb "$d" "$start_time" "$input")")
    if [ -n "$before" ]; then
      before_per_mb_scaling+=("$(per_mb "$b" 0 "$input")")
      before_per_mb_net+=("$(per_mb "$b" "$before_start_time" "$input")")
    fi
  fi
  last_median=$d
  last_before_median=$b
}

# per_mb MEDIAN TAKEN-OFF INPUT-BYTES: milliseconds per MB once TAKEN-OFF seconds are taken off.
per_mb() { awk -v d="$1" -v s="$2" -v input="$3" 'BEGIN { printf "%.6f", (d - s) * 1e3 / (input / 1e6) }'; }

# wanted NAME: whether the row NAME is to run (--only).
wanted() { [ -z "$only" ] || grep -Eq -- "$only" <<<"$1"; }

conversion_home=$(bench_home convert codex --bytes 30K --seed 7)
if wanted "W4"; then
  store=$(bench_home "store-$store_sessions" store --sessions "$store_sessions" --seed 3)
fi
if wanted "W5"; then
  w5_home=$(bench_home "rollouts-$w5_rollouts-$w5_bytes" codex-store --rollouts "$w5_rollouts" --bytes "$w5_bytes" \
    --seed 5 --no-base-instructions)
fi
small=$(session claude mixed 10K)
copy="$out/copy"
written_copy="$out/written"

# cp_reference SOURCE HOME "DRIFTBOX-ARGS": sets ref_name and ref_cmd, the reference of a
# conversion of SOURCE: cp of SOURCE, or, when the conversion writes a bigger file than SOURCE,
# cp of a copy of the file it writes, since copying what it reads would hold it against less than
# it has to do. The conversion runs once to find out (HOME put back afterwards); driftbox prints
# the path of the file it wrote on its first line.
cp_reference() {
  local source=$1 home=$2 args=$3 printed written
  # shellcheck disable=SC2086  # the arguments are split on purpose, as hyperfine does
  printed=$(HOME=$home "$driftbox" $args) || { say "run.sh: driftbox $args failed"; exit 1; }
  written=$(head -n 1 <<<"$printed")
  case "$written" in
    "$home"/*) [ -f "$written" ] ;;
    *) false ;;
  esac || { say "run.sh: driftbox $args printed no file written under $home: $printed"; exit 1; }
  if [ "$(file_bytes "$written")" -gt "$(file_bytes "$source")" ]; then
    cp "$written" "$written_copy"
    ref_name="cp-out"
    ref_cmd="cp $written_copy $copy"
  else
    rm -f "$written_copy"
    ref_name="cp"
    ref_cmd="cp $source $copy"
  fi
  "$reset" "$home"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# within_1gb PROGRAM "ARGS": whether PROGRAM converts with its address space limited to 1 GB. A
# session is outside input: whatever a line holds, the run must not end for want of memory while
# the system has it to give.
within_1gb() {
  local status=0
  # shellcheck disable=SC2086  # the arguments are split on purpose
  HOME=$conversion_home prlimit --as=$((1 << 30)) "$1" $2 >/dev/null 2>"$out/limited.err" || status=$?
  "$reset" "$conversion_home" "$copy"
  if [ "$status" = 0 ]; then
    echo "converts ok"
  else
    echo "MISS: status $status, $(head -c 200 "$out/limited.err" | tr '\n' ' ')"
  fi
}

runs_for() { # runs by input size: enough for a stable median, few for the big ones
  if [ "$1" -ge 500000000 ]; then echo 3; elif [ "$1" -ge 50000000 ]; then echo 5; else echo "$runs"; fi
}

cp_reference "$small" "$conversion_home" "$small codex"
measure "W0 claude -> codex" "$(file_bytes "$small")" "$conversion_home" "$w0_runs" "$small codex" "$ref_name" \
  "$ref_cmd" 3 "" "$copy"
start_time=$last_median
before_start_time=$last_before_median

# Conversions of big sessions: NAME|FROM|SHAPE|SIZE|TO|GOAL (against cp of the input, or of the
# written file when bigger)[|MEM-GOAL] (peak RSS against the input; 1.2 when not given, "-" for
# none).
conversions=(
  "D1|claude|mixed|$big|codex|3"
  "D2|codex|mixed|$big|claude|3"
  "D3|grok|mixed|$big|codex|4"
  "D4|claude|mixed|$big|grok|4"
  "D5|codex|mixed|$big|grok|4"
  "D6|grok|mixed|$big|claude|4"
  "G1 giant tool result|claude|giant-tool-result|$giant|grok|4"
  "G2 giant tool result|codex|giant-tool-result|$giant|claude|4"
  "G3 giant tool result|grok|giant-tool-result|$giant|codex|4"
  "U1 giant user text|claude|giant-user-text|$giant|codex|4"
  "T1 tiny lines|claude|tiny-lines|$big|codex|4"
  "T2 tiny lines|codex|tiny-lines|$big|claude|4"
  "T3 tiny lines|grok|tiny-lines|$big|claude|4"
  "A1 ascii|claude|ascii|$big|codex|4"
  "E1 escapes|claude|escapes|$big|codex|4"
  "V1 tiny values|claude|tiny-values|$tiny|grok|4"
  "V2 tiny values|codex|tiny-values|$tiny|claude|4"
  "V3 tiny values|grok|tiny-values|$tiny|codex|4"
)
for conversion in "${conversions[@]}"; do
  IFS='|' read -r name from shape size to goal mem_goal <<<"$conversion"
  label="$name $from -> $to ($size)"
  wanted "$label" || continue
  mem_goal=${mem_goal:-1.2}
  [ "$mem_goal" = - ] && mem_goal=
  src=$(session "$from" "$shape" "$size")
  bytes=$(file_bytes "$src")
  cp_reference "$src" "$conversion_home" "$src $to"
  PER_MB=1 measure "$label" "$bytes" "$conversion_home" "$(runs_for "$bytes")" "$src $to" "$ref_name" \
    "$ref_cmd" "$goal" "$mem_goal" "$copy"
  if [ "$shape" = tiny-values ]; then
    rows+=("$(printf "%-44s %9s %s" "${name%% *} within 1 GB of address space" "" \
      "$(within_1gb "$driftbox" "$src $to")")")
    [ -z "$before" ] || rows+=("$(printf "%-44s %9s %s" "  before" "" "$(within_1gb "$before" "$src $to")")")
  fi
done

if wanted "W4"; then
  grok_id=$(basename "$(dirname "$(find "$store/.grok/sessions" -name chat_history.jsonl | sort | head -n 1)")")
  stores="$store/.claude/projects $store/.codex/sessions $store/.grok/sessions"
  measure "W4 id -> claude ($store_sessions sessions)" "$(file_bytes "$(find "$store" -path "*$grok_id/chat_history.jsonl")")" \
    "$store" "$runs" "$grok_id claude" find "find $stores -name *.jsonl" 1.5
  measure "W4 newest codex -> claude" "$(file_bytes "$(find "$store/.codex/sessions" -name '*.jsonl' | sort | tail -n 1)")" \
    "$store" "$runs" "codex claude" find "find $stores -name *.jsonl" 1.5
fi

if wanted "W5"; then
  w5_runs=3
  [ "$quick" = 1 ] && w5_runs=5
  measure "W5 into codex ($w5_rollouts x $w5_bytes rollouts)" "$(file_bytes "$small")" "$w5_home" "$w5_runs" \
    "$small codex" cat "find $w5_home/.codex/sessions -name *.jsonl -exec cat {} +" 2
fi

for size in "${scaling[@]}"; do
  wanted "S  D1 at $size" || continue
  src=$(session claude mixed "$size")
  bytes=$(file_bytes "$src")
  cp_reference "$src" "$conversion_home" "$src codex"
  SCALING=1 PER_MB=1 measure "S  D1 at $size" "$bytes" "$conversion_home" "$(runs_for "$bytes")" "$src codex" \
    "$ref_name" "$ref_cmd" 5 "" "$copy"
done

# spread_line LABEL [--list] PER-MB...: the line of max / min of the times per MB given, against
# the flatness goal; with --list, the times per MB follow.
spread_line() {
  local label=$1 list=
  shift
  [ "$1" != --list ] || { list=1; shift; }
  printf '%s\n' "$@" | awk -v label="$label" -v list="$list" '
    NR == 1 || $1 < min { min = $1 }
    NR == 1 || $1 > max { max = $1 }
    { times = times sprintf("%s%.2f", (NR > 1 ? " " : ""), $1) }
    END {
      spread = max / min
      printf "%-44s %9s %10s %-6s %10s %7.2fx %6s %-4s%s\n", label, "", "", "", "", spread, "<=1.2x",
        spread <= 1.2 ? "ok" : "MISS", list ? " (ms/MB: " times ")" : ""
    }'
}

{
  echo "$measured on $(nproc) cores," \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
    "$(awk '/MemTotal/ { printf "%.0f GB RAM", $2 / 1048576 }' /proc/meminfo);" \
    "load average $load_before at start, $(cut -d' ' -f1-3 /proc/loadavg) at end; $(date -u +%Y-%m-%d)"
  printf "%-44s %9s %10s %-6s %10s %8s %6s %-4s %12s %-11s %8s\n" workload input driftbox ref "ref time" ratio goal "" \
    "peak RSS" "RSS/input" "ms/MB"
  printf '%s\n' "${rows[@]}"
  if [ ${#per_mb_scaling[@]} -gt 0 ]; then
    spread_line "S  time per MB, max / min" "${per_mb_scaling[@]}"
    [ -z "$before" ] || spread_line "  before" "${before_per_mb_scaling[@]}"
    spread_line "S  same, W0's time taken off" --list "${per_mb_net[@]}"
    [ -z "$before" ] || spread_line "  before" --list "${before_per_mb_net[@]}"
  fi
} | tee "$out/table.txt"
# The copies of written files are only for the references; the data stays for the next run.
rm -f "$written_copy"
