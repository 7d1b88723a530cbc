#!/usr/bin/env bash
# Checks that no written byte changes while driftbox is made faster: converts big generated
# sessions (fixed seed) of each tool into the two other tools, in every shape the generator makes,
# normalises what was written and printed (the ids and times driftbox drew become placeholders)
# and compares the checksums with bench/expected/outputs.sha256.
# Usage: output_check.sh DRIFTBOX GENERATE NORMALIZE [--update]
#   --update   rewrites the expected checksums from this build's outputs: only when a change of
#              output is intended (or the generator changed), after checking the new outputs.
# KEEP_OUTPUTS=DIR keeps the normalised outputs there, to diff two builds' outputs.
set -euo pipefail
driftbox=$1
gen=$2
normalize=$3
update=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
expected="$here/expected/outputs.sha256"
# Part of the expectation: changing them means making new checksums. Mixed sessions are the
# biggest; the other shapes are smaller, enough for what sets them apart (a 12 MB tool result, a
# 6 MB prompt, tens of thousands of short lines, two million tiny values in a line) while the
# check stays quick in a sanitized build.
shapes=("mixed 20M" "giant-tool-result 12M" "giant-user-text 6M" "tiny-lines 5M" "ascii 5M" "escapes 5M"
  "tiny-values 5M")
seed=11

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"

path_of() { # the path in a generator report line
  local rest=${1#path=}
  echo "${rest%% bytes=*}"
}

# A rollout that records base instructions, which conversions into Codex take as their template.
template=$(path_of "$("$gen" codex --bytes 30K --seed "$seed" --home "$home")")
actual="$work/actual.sha256"
: >"$actual"
for entry in "${shapes[@]}"; do
  read -r shape size <<<"$entry"
  # Mixed conversions keep their first names: from-to-target; the others are prefixed with the shape.
  prefix=$shape.
  [ "$shape" = mixed ] && prefix=
  declare -A sources=()
  for tool in claude codex grok; do
    sources[$tool]=$(path_of "$("$gen" "$tool" --bytes "$size" --seed "$seed" --shape "$shape" \
      --home "$work/src-$prefix$tool")")
  done
  for from in claude codex grok; do
    for to in claude codex grok; do
      [ "$from" = "$to" ] && continue
      printed=$(HOME=$home "$driftbox" "${sources[$from]}" "$to")
      written=$(head -n 1 <<<"$printed")
      files=("$written")
      if [ "$to" = grok ]; then
        files+=("$(dirname "$written")/summary.json" "$(dirname "$written")/updates.jsonl")
      fi
      source_files=("${sources[$from]}" "$template")
      [ "$from" = grok ] && source_files+=("$(dirname "${sources[$from]}")/summary.json")
      source_args=()
      for file in "${source_files[@]}"; do source_args+=(--source "$file"); done
      normalized="$work/$prefix$from-to-$to.txt"
      "$normalize" --home "$home" "${source_args[@]}" --stdin "${files[@]}" <<<"$printed" >"$normalized"
      # Every id drawn for the new session must have become a placeholder.
      grep -q '<uuid-1>' "$normalized" || { echo "no drawn id was found in $prefix$from-to-$to" >&2; exit 1; }
      echo "$(sha256sum <"$normalized" | cut -d' ' -f1)  $prefix$from-to-$to" >>"$actual"
      if [ -n "${KEEP_OUTPUTS:-}" ]; then
        mkdir -p "$KEEP_OUTPUTS"
        cp "$normalized" "$KEEP_OUTPUTS/"
      fi
      # The next conversion into the same tool must not find this one (as a template, say).
      if [ "$to" = grok ]; then rm -rf "$(dirname "$written")"; else rm -f "$written"; fi
    done
  done
  # This shape's sources are done with; the next shape's need the room.
  rm -rf "$work"/src-*
done

if [ "$update" = --update ]; then
  mkdir -p "$(dirname "$expected")"
  cp "$actual" "$expected"
  echo "updated $expected"
  exit 0
fi
if ! diff -u "$expected" "$actual"; then
  echo "FAIL: written sessions differ from the expected ones (above: expected, then this build)." >&2
  echo "Compare outputs with KEEP_OUTPUTS=DIR on both builds; if the change is intended, run with --update." >&2
  exit 1
fi
echo "outputs unchanged: $(wc -l <"$actual") conversions"
