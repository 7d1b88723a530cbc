#!/usr/bin/env bash
# Builds driftbox and converts each bundled example session into the other two tools, inside a
# throwaway HOME; prints what driftbox printed and the head of each written session.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRIFTBOX_TESTS=OFF >/dev/null
ninja -C build/release driftbox >/dev/null
bin="$PWD/build/release/driftbox"
for source in claude codex grok; do
  for target in claude codex grok; do
    [ "$source" = "$target" ] && continue
    home=$(mktemp -d)
    cp -a "examples/$source/." "$home/"
    echo "== $source -> $target"
    ( cd "$home" && HOME="$home" "$bin" "$source" "$target" ) | tee "$home/.printed"
    written=$(head -n 1 "$home/.printed")
    echo "-- first lines of the new session:"
    head -c 600 "$written"; echo; echo
    rm -rf "$home"
  done
done
