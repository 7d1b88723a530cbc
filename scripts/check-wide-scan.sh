#!/usr/bin/env bash
# Checks an object file of the wide scan (json_scan_wide.cc.o): the instructions of AVX2 and the
# bit instructions that came with it may appear only in the functions of its own namespaces
# (scan::wide, json::wide). Any other function it holds (an inline function of a header, a
# template of the standard library) may be the one the linker keeps for the whole program, which
# runs on processors without them. Prints each function that breaks this; exits 1 if one does.
set -euo pipefail
object=${1:?usage: check-wide-scan.sh OBJECT}
objdump -d -C --no-show-raw-insn "$object" | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
  name != "" && NF >= 2 {
    op = $2
    wide = (name ~ /driftbox::json::scan::wide::/ || name ~ /driftbox::json::wide::/)
    if (!wide && (op ~ /^v/ || $0 ~ /%ymm/ || op ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|popcnt|lzcnt|tzcnt)/)) {
      if (!(name in seen)) { print "check-wide-scan.sh: " name ": " op; seen[name] = 1; bad = 1 }
    }
    if (wide) widened[name] = 1
  }
  END {
    n = 0; for (f in widened) n++
    if (n == 0) { print "check-wide-scan.sh: no function of the wide scan in the object"; exit 1 }
    exit bad
  }'
echo "check-wide-scan.sh: the wide instructions stay within the wide scan ($object)"
