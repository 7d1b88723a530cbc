#!/usr/bin/env bash
# Times one TAB of driftbox's shell completions on a big store: the completion function alone,
# called the way the shell calls it, in a fresh bash, zsh or fish per run, under hyperfine; and
# driftbox-ls, which the zsh and fish completions take their described sessions from.
#
# Usage: bench/completion.sh [--sessions N] [--runs N] [--scratch DIR] [--build DIR]
#                            [--completion DIR]
#   --sessions N      sessions in the store, a third of each tool (default 20000)
#   --runs N          hyperfine runs per case (default 10)
#   --scratch DIR     where the store is made and kept (default /tmp/driftbox-bench, shared with
#                     run.sh; no spaces)
#   --build DIR       the Release build folder of the store generator and of the driftbox-ls
#                     the completions run (default build/bench)
#   --completion DIR  the folder holding driftbox.bash and _driftbox (default completion/; give an
#                     older checkout's to compare)
#
# Cases: the first word empty (every tool, every session id, the file names of the current
# folder), the first word with the first four characters of a Grok id, and the second word after
# a Claude Code id, a Codex id, a Grok id, a tool name and a session file's path. Goal: <= 0.3 s
# per TAB at 20,000 sessions, the first word's with descriptions (zsh, fish) included; and for
# driftbox-ls, its default view <= 0.3 s and the full listing (--all) <= 1 s.
#
# bash: the completion file is sourced, COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT are set
# as bash sets them for the line, and the function registered for driftbox is called. zsh: the
# file is autoloaded from its folder and called with words, CURRENT and PREFIX set, with compadd,
# _wanted and _files replaced by functions that keep the candidates matching PREFIX, as the real
# compadd does, and print them. fish: the file is sourced and "complete -C" asked for the line.
# All print the candidates to /dev/null; the time of drawing the
# list on a terminal is not included. Each run includes starting the shell (a few ms; the
# "shell alone" row shows it). A first row times one find over the three stores that prints
# every session file with its modification time: the least that listing the sessions newest
# first costs on the machine at that moment.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sessions=20000 runs=10 scratch=/tmp/driftbox-bench build="$root/build/bench"
completion="$root/completion"
while [ $# -gt 0 ]; do
  case "$1" in
    --sessions) sessions=${2:?--sessions needs a number}; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --scratch) scratch=${2:?--scratch needs a folder}; shift ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    --completion) completion=$(cd "${2:?--completion needs a folder}" && pwd); shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "completion.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
case "$scratch" in
  *[[:space:]]*) echo "completion.sh: the scratch folder must not contain spaces: $scratch" >&2; exit 2 ;;
esac

say() { printf '%s\n' "$*" >&2; }

"$root/scripts/install-deps.sh" hyperfine
say "building the store generator (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRIFTBOX_BENCH=ON >/dev/null
ninja -C "$build" driftbox_bench_generate driftbox-ls >/dev/null
gen="$build/bench/generate"
# The zsh and fish completions describe the sessions with the driftbox-ls they find on PATH.
export PATH="$build:$PATH"

# The store is made as run.sh makes its W4 store (same folder and seed), and shared with it.
data="$scratch/data"
mkdir -p "$data"
version=$("$gen" version)
if [ "$(cat "$scratch/.generator-version" 2>/dev/null || true)" != "$version" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  echo "$version" >"$scratch/.generator-version"
fi
home="$data/store-$sessions"
if [ ! -f "$home/.bench-stamp" ]; then
  say "making a store of $sessions sessions in $home"
  rm -rf "$home"
  "$gen" store --sessions "$sessions" --seed 3 --home "$home" >/dev/null
  touch "$home/.bench-stamp"
fi

# One session of each tool, and the Codex one's path.
pick() { find "$home/$1" -name "$2" | LC_ALL=C sort | sed -n 1p; }
claude_file=$(pick .claude/projects '*.jsonl')
codex_file=$(pick .codex/sessions 'rollout-*.jsonl')
grok_file=$(pick .grok/sessions chat_history.jsonl)
claude_id=$(basename "$claude_file" .jsonl)
codex_id=$(basename "$codex_file" .jsonl)
codex_id=${codex_id: -36}
grok_id=$(basename "$(dirname "$grok_file")")

# The harnesses tests/complete.bash and tests/complete.zsh (shared with the packaging tests)
# take COMPLETION-DIR WORD... and print the candidates; each TAB runs in the folder made here.
tab="$scratch/completion-tab"
mkdir -p "$tab/cwd"
# A few file names in the folder the TAB is pressed in, as in a project folder.
touch "$tab/cwd/README.md" "$tab/cwd/notes.jsonl" "$tab/cwd/${grok_id:0:4}-draft.txt"

cases=(
  "first word, empty|"
  "first word, '${grok_id:0:4}'|${grok_id:0:4}"
  "second word, after a Claude Code id|$claude_id|"
  "second word, after a Codex id|$codex_id|"
  "second word, after a Grok id|$grok_id|"
  "second word, after a tool name|codex|"
  "second word, after a path|$codex_file|"
)

say "store: $home ($(find "$home/.claude" "$home/.codex" "$home/.grok" -name '*.jsonl' | wc -l) .jsonl files)"
say "completion: $completion"
say "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
csv="$scratch/completion.csv"
printf '%-6s %-40s %10s %10s %10s %s\n' shell case median min max candidates
# What any listing of the sessions with their times costs here: one find over the three stores.
hyperfine -N --style none --output null --warmup 1 --runs "$runs" --export-csv "$csv" \
  "find -L $home/.claude/projects $home/.codex/sessions $home/.grok/sessions -name *.jsonl -printf %T@%p" >/dev/null
awk -F, 'NR == 2 { printf "%-6s %-40s %8.1f ms %7.1f ms %7.1f ms\n", "-", "find -L over the stores, with times", $4 * 1000, $7 * 1000, $8 * 1000 }' "$csv"
# The listing itself: its default view (the newest 20), the full one, and what the first TAB of
# the zsh and fish completions asks of it.
for entry in "default view|" "--all|--all" "--json --all|--json --all" \
  "--complete '' --count 200|--complete= --count 200"; do
  label=${entry%%|*}
  (cd "$tab/cwd" && HOME=$home hyperfine -N --style none --output null --warmup 1 --runs "$runs" \
    --export-csv "$csv" "$build/driftbox-ls ${entry#*|}" >/dev/null)
  count=$(cd "$tab/cwd" && HOME=$home "$build/driftbox-ls" ${entry#*|} | wc -l)
  awk -F, -v label="driftbox-ls $label" -v count="$count" 'NR == 2 {
    printf "%-6s %-40s %8.1f ms %7.1f ms %7.1f ms %s\n", "-", label, $4 * 1000, $7 * 1000, $8 * 1000, count
  }' "$csv"
done
for shell in bash zsh fish; do
  command -v "$shell" >/dev/null || { say "$shell is not installed: skipped"; continue; }
  flags=(--norc --noprofile)
  [ "$shell" = zsh ] && flags=(-f)
  [ "$shell" = fish ] && flags=(--no-config)
  hyperfine -N --style none --output null --warmup 1 --runs "$runs" --export-csv "$csv" \
    "$shell ${flags[*]} -c true" >/dev/null
  awk -F, -v shell="$shell" 'NR == 2 { printf "%-6s %-40s %8.1f ms %7.1f ms %7.1f ms\n", shell, "shell alone", $4 * 1000, $7 * 1000, $8 * 1000 }' "$csv"
  for entry in "${cases[@]}"; do
    label=${entry%%|*}
    IFS='|' read -r -a words <<<"${entry#*|}|"
    # The candidates once, outside the timing: the count shows that the run did complete.
    count=$(cd "$tab/cwd" && HOME=$home "$shell" "${flags[@]}" "$root/tests/complete.$shell" "$completion" "${words[@]}" |
      grep -c . || true)
    quoted=$(printf "'%s' " "${words[@]}")
    (cd "$tab/cwd" && HOME=$home hyperfine -N --style none --output null --warmup 1 --runs "$runs" \
      --export-csv "$csv" "$shell ${flags[*]} $root/tests/complete.$shell $completion $quoted" >/dev/null)
    awk -F, -v shell="$shell" -v label="$label" -v count="$count" 'NR == 2 {
      printf "%-6s %-40s %8.1f ms %7.1f ms %7.1f ms %s\n", shell, label, $4 * 1000, $7 * 1000, $8 * 1000, count
    }' "$csv"
  done
done
say "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
