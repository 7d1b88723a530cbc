#!/usr/bin/env bash
# Fails when a source under src/ (tests aside) includes a folder above its own, when a tool
# includes another tool, or when a folder is not one of the layers below. The layers, lowest
# first: base, platform, json, transcript, discovery, tools/<tool>, tools/registry, resolution,
# main, listing (two commands side by side).
# A layer may include any layer below it; no two folders may include each other.
# With --graph, prints which folder includes which instead of checking.
set -euo pipefail
cd "$(dirname "$0")/.."

find src -name '*.h' -o -name '*.cc' | grep -v '_test\.cc$' | sort | while read -r file; do
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
    while read -r included; do
      if [ -f "src/$included" ]; then printf '%s %s\n' "${file#src/}" "$included"; fi
    done
done | awk -v graph="${1:-}" '
  function node(path,   parts, n) {
    n = split(path, parts, "/")
    if (parts[1] == "tools") return parts[n] ~ /^registry\./ ? "tools/registry" : "tools/" parts[2]
    return parts[1]
  }
  function rank(folder) {
    if (folder == "base") return 0
    if (folder == "platform") return 1
    if (folder == "json") return 2
    if (folder == "transcript") return 3
    if (folder == "discovery") return 4
    if (folder == "tools/registry") return 6
    if (folder ~ /^tools\//) return 5
    if (folder == "resolution") return 7
    if (folder == "main") return 8
    if (folder == "listing") return 8
    return -1
  }
  {
    from = node($1); to = node($2)
    if (from == to) next
    if (graph == "--graph") { edge[from, to] = 1; next }
    if (rank(from) < 0) { print "not a layer: " $1; bad = 1; next }
    if (rank(to) < 0) { print "not a layer: " $2 " (included by " $1 ")"; bad = 1; next }
    if (!((from, to) in edge)) edge[from, to] = $1 " -> " $2
    if (rank(to) > rank(from)) { print "includes upward: " $1 " -> " $2; bad = 1 }
    else if (rank(to) == 5 && rank(from) == 5) { print "a tool includes another tool: " $1 " -> " $2; bad = 1 }
  }
  END {
    if (graph == "--graph") {
      for (key in edge) { split(key, pair, SUBSEP); print pair[1] " -> " pair[2] | "sort" }
      exit 0
    }
    for (key in edge) {
      split(key, pair, SUBSEP)
      if ((pair[2], pair[1]) in edge && pair[1] < pair[2]) {
        print "two folders include each other: " edge[key] " and " edge[pair[2], pair[1]]; bad = 1
      }
    }
    exit bad
  }'
