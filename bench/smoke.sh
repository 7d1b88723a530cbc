#!/usr/bin/env bash
# Keeps the benchmarks from rotting: runs every generator that bench/run.sh uses at tiny sizes (every
# session shape of each tool among them) and converts what they make with the built driftbox,
# checking the status and that each written session holds what the source holds (one line per
# message the generator says the reader keeps, plus the import notice and, for Codex, the session
# meta line).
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

# The lines a conversion of MESSAGES messages into TARGET writes: a line per message and the
# import notice; in a rollout, its session meta line first and a message event after each.
written_lines() { # TARGET MESSAGES
  if [ "$1" = codex ]; then echo $((1 + 2 * ($2 + 1))); else echo $(($2 + 1)); fi
}

# One session of each tool, converted to the next tool.
for pair in "claude codex" "codex grok" "grok claude"; do
  read -r from to <<<"$pair"
  report=$("$gen" "$from" --bytes 20K --seed 5 --home "$work/src-$from")
  source=$(field path "$report")
  messages=$(field messages "$report")
  [ "$messages" -gt 0 ] || fail "$from generator reported no messages: $report"
  [ "$(wc -c <"$source")" = "$(field bytes "$report")" ] || fail "$from generator: size differs from its report"
  written=$(convert "$work/home" "$source" "$to")
  expect_lines "$written" "$(written_lines "$to" "$messages")" "$from -> $to"
  if [ "$to" = grok ]; then
    [ -s "$(dirname "$written")/summary.json" ] || fail "codex -> grok: no summary.json"
    expect_lines "$(dirname "$written")/updates.jsonl" $((messages + 1)) "codex -> grok updates"
  fi
done

# The same seed gives the same bytes, and mixed is the default shape.
"$gen" grok --bytes 20K --seed 5 --out "$work/again/chat_history.jsonl" >/dev/null
cmp -s "$work/again/chat_history.jsonl" "$(find "$work/src-grok" -name chat_history.jsonl)" ||
  fail "the grok generator is not deterministic"
"$gen" claude --bytes 20K --seed 5 --shape mixed --out "$work/again/mixed.jsonl" >/dev/null
cmp -s "$work/again/mixed.jsonl" "$(find "$work/src-claude" -name '*.jsonl')" ||
  fail "--shape mixed differs from the default"

# escape_count FILE: the JSON escapes in FILE (an escaped backslash counts once).
escape_count() { LC_ALL=C grep -o '\\.' "$1" | wc -l; }

# Every other shape of each tool, converted once like the mixed sessions above; each must be made
# again byte for byte from its seed, and have what sets the shape apart from mixed.
for shape in giant-tool-result giant-user-text tiny-lines ascii escapes tiny-values; do
  for pair in "claude codex" "codex grok" "grok claude"; do
    read -r from to <<<"$pair"
    what="$shape $from -> $to"
    report=$("$gen" "$from" --bytes 100K --seed 5 --shape "$shape" --home "$work/$shape-$from")
    source=$(field path "$report")
    messages=$(field messages "$report")
    bytes=$(field bytes "$report")
    [ "$(wc -c <"$source")" = "$bytes" ] || fail "$what: size differs from the generator's report"
    written=$(convert "$work/home" "$source" "$to")
    expect_lines "$written" "$(written_lines "$to" "$messages")" "$what"
    "$gen" "$from" --bytes 100K --seed 5 --shape "$shape" --out "$work/again/$shape-$from/chat_history.jsonl" >/dev/null
    cmp -s "$source" "$work/again/$shape-$from/chat_history.jsonl" || fail "$what: not deterministic"
    case $shape in
      giant-*)
        longest=$(awk '{ if (length($0) > max) max = length($0) } END { print max }' "$source")
        [ $((longest * 2)) -ge "$bytes" ] || fail "$what: the longest line has $longest of $bytes bytes"
        ;;
      tiny-values)
        # A line holding at least half the file, with a value (and its comma) per three bytes or
        # fewer.
        longest=$(awk '{ if (length($0) > max) { max = length($0); line = $0 } } END { print max, gsub(/,/, "", line) }' "$source")
        read -r length commas <<<"$longest"
        [ $((length * 2)) -ge "$bytes" ] || fail "$what: the longest line has $length of $bytes bytes"
        [ $((commas * 3)) -ge "$length" ] || fail "$what: $commas commas in a line of $length bytes"
        ;;
      tiny-lines)
        [ $(($(wc -l <"$source") * 500)) -ge "$bytes" ] || fail "$what: $(wc -l <"$source") lines for $bytes bytes"
        ;;
      ascii)
        ! LC_ALL=C grep -q '[^ -~]' "$source" || fail "$what: a byte that is not printable ASCII"
        # Only line feeds are escaped in texts; Codex and Grok keep tool-call arguments as JSON
        # text inside a string, whose quotes and escapes are escaped once more.
        allowed=n
        [ "$from" = claude ] || allowed='n"\\'
        escaped=$(LC_ALL=C grep -o '\\.' "$source" | cut -c2 | sort -u | tr -d '\n')
        [ -z "$(tr -d "$allowed" <<<"$escaped")" ] || fail "$what: characters escaped: $escaped"
        ;;
      escapes)
        mixed=$(field path "$("$gen" "$from" --bytes 100K --seed 5 --out "$work/again/mixed-$from/chat_history.jsonl")")
        escapes=$(escape_count "$source")
        mixed_escapes=$(escape_count "$mixed")
        [ $((escapes * 10 * $(wc -c <"$mixed"))) -ge $((mixed_escapes * 14 * bytes)) ] ||
          fail "$what: $escapes escapes in $bytes bytes, against $mixed_escapes in mixed"
        ;;
    esac
  done
done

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
