#!/usr/bin/env bash
# Keeps the benchmarks from rotting: runs every generator that bench/run.sh uses at tiny sizes and
# converts what they make with the built driftbox, checking the status and that each written
# session holds what the source holds (one line per message the generator says the reader keeps,
# plus the import notice and, for Codex, the session meta line).
# Usage: smoke.sh DRIFTBOX GENERATE
set -euo pipefail
driftbox=$1
gen=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# field NAME LINE: the value of NAME=... in the generator's report line (the path may hold spaces).
field() {
  local rest=${2#*"$1="}
  echo "${rest%% [a-z]*=*}"
}

# convert HOME SOURCE TARGET: runs driftbox and prints the written file's path.
convert() {
  local printed status=0
  printed=$(HOME=$1 "$driftbox" "$2" "$3" 2>"$work/stderr") || status=$?
  [ "$status" = 0 ] || fail "driftbox $2 $3 exited with $status: $(cat "$work/stderr")"
  [ "$(wc -l <<<"$printed")" = 2 ] || fail "driftbox $2 $3 printed: $printed"
  local written
  written=$(head -n 1 <<<"$printed")
  [ -s "$written" ] || fail "driftbox $2 $3: written file $written is missing or empty"
  case "$written" in
    "$1"/*) ;;
    *) fail "driftbox $2 $3 wrote outside its home: $written" ;;
  esac
  echo "$written"
}

expect_lines() { # FILE COUNT WHAT
  local lines
  lines=$(wc -l <"$1")
  [ "$lines" = "$2" ] || fail "$3: $lines lines in $1, expected $2"
}

# One session of each tool, converted to the next tool.
declare -A expected_extra=([claude]=1 [codex]=2 [grok]=1)
for pair in "claude codex" "codex grok" "grok claude"; do
  read -r from to <<<"$pair"
  report=$("$gen" "$from" --bytes 20K --seed 5 --home "$work/src-$from")
  source=$(field path "$report")
  messages=$(field messages "$report")
  [ "$messages" -gt 0 ] || fail "$from generator reported no messages: $report"
  [ "$(wc -c <"$source")" = "$(field bytes "$report")" ] || fail "$from generator: size differs from its report"
  written=$(convert "$work/home" "$source" "$to")
  expect_lines "$written" $((messages + expected_extra[$to])) "$from -> $to"
  if [ "$to" = grok ]; then
    [ -s "$(dirname "$written")/summary.json" ] || fail "codex -> grok: no summary.json"
    [ -f "$(dirname "$written")/updates.jsonl" ] || fail "codex -> grok: no updates.jsonl"
  fi
done

# The same seed gives the same bytes.
"$gen" grok --bytes 20K --seed 5 --out "$work/again/chat_history.jsonl" >/dev/null
cmp -s "$work/again/chat_history.jsonl" "$(find "$work/src-grok" -name chat_history.jsonl)" ||
  fail "the grok generator is not deterministic"

# A store of small sessions: one found by id, and the newest Codex rollout.
"$gen" store --home "$work/store" --sessions 30 --seed 3 >/dev/null
[ "$(find "$work/store/.claude/projects" -name '*.jsonl' | wc -l)" = 10 ] || fail "store: not 10 claude sessions"
grok_session=$(find "$work/store/.grok/sessions" -name chat_history.jsonl | sort | head -n 1)
grok_id=$(basename "$(dirname "$grok_session")")
written=$(convert "$work/store" "$grok_id" claude)
grep -q "imported from grok session $grok_id" "$written" || fail "by id: the notice does not name $grok_id"
newest=$(find "$work/store/.codex/sessions" -name '*.jsonl' -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
newest_id=$(basename "$newest" .jsonl)
newest_id=${newest_id: -36}
written=$(convert "$work/store" codex claude)
grep -q "imported from codex session $newest_id" "$written" || fail "newest codex: the notice does not name $newest_id"

# Rollouts without base instructions: the template search finds none, the defaults stand.
"$gen" codex-store --home "$work/rollouts" --rollouts 4 --bytes 20K --seed 5 --no-base-instructions >/dev/null
[ "$(find "$work/rollouts/.codex/sessions" -name 'rollout-*.jsonl' | wc -l)" = 4 ] || fail "codex-store: not 4 rollouts"
! grep -q base_instructions -r "$work/rollouts" || fail "codex-store wrote base instructions"
written=$(convert "$work/rollouts" "$(find "$work/src-claude" -name '*.jsonl')" codex)
head -n 1 "$written" | grep -q '"cli_version":"0.3.0"' || fail "no-template conversion did not keep the default version"
# With a rollout that records them, they are carried over.
written=$(convert "$work/store" "$(find "$work/src-claude" -name '*.jsonl')" codex)
head -n 1 "$written" | grep -q '"base_instructions":{' || fail "template conversion did not carry base instructions"

# The benchmark scripts at least parse, and the store reset takes a home back to its stamp.
for script in run.sh output_check.sh reset-home.sh; do
  bash -n "$here/$script" || fail "$script does not parse"
done
touch "$work/store/.bench-stamp"
sleep 0.01
written=$(convert "$work/store" codex claude)
"$here/reset-home.sh" "$work/store"
[ ! -e "$written" ] || fail "reset-home.sh left $written"
[ "$(find "$work/store" -name '*.jsonl' | wc -l)" -gt 30 ] || fail "reset-home.sh removed generated sessions"
echo "bench smoke: ok"
