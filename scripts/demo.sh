#!/usr/bin/env bash
# Builds driftbox and converts each bundled example session into the other two tools, inside a
# throwaway HOME; prints what driftbox printed and, for each file the run wrote, its first lines
# whole (long lines are the point: each is one record of the tool's format).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The build's own output is shown only when it fails.
echo "building build/release/driftbox..."
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRIFTBOX_TESTS=OFF &&
  ninja -C build/release driftbox; } >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  exit 1
fi
bin="$PWD/build/release/driftbox"
echo "built $bin"
echo "Each run below works in a throwaway HOME (~), holding a copy of examples/<source>/."
echo

shown=3 # lines shown of each written file
for source in claude codex grok; do
  for target in claude codex grok; do
    [ "$source" = "$target" ] && continue
    home="$work/home"
    rm -rf "$home"
    cp -a "examples/$source/." "$home"
    (cd "$home" && find . -type f | sort) >"$work/before"
    echo "== driftbox $source $target"
    (cd "$home" && HOME="$home" "$bin" "$source" "$target")
    # What the run added to the home: the session file it printed, and for Grok the files
    # beside it in the new session folder.
    (cd "$home" && find . -type f | sort) | comm -13 "$work/before" - | while read -r file; do
      # grep counts a last line without a line feed too (summary.json has one).
      lines=$(grep -c '' "$home/$file" || true)
      if [ "$lines" -eq 0 ]; then
        echo "-- ~/${file#./}: empty"
      elif [ "$lines" -eq 1 ]; then
        echo "-- ~/${file#./}: 1 line"
      elif [ "$lines" -le "$shown" ]; then
        echo "-- ~/${file#./}: $lines lines"
      else
        echo "-- ~/${file#./}: $lines lines, the first $shown"
      fi
      head -n "$shown" "$home/$file"
      # summary.json ends without a line feed; the next heading starts on a line of its own.
      [ -z "$(tail -c 1 "$home/$file")" ] || echo
    done
    echo
  done
done
