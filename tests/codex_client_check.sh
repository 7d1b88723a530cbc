#!/usr/bin/env bash
# Ports into the real Codex CLI and checks what its picker and screen show and what its model is
# sent (tests/codex_client_check.js), when a Codex client is installed: CODEX_BIN, else codex on
# the PATH. Without one (or without node or tmux, which the check needs) it says it was skipped
# and succeeds; it never installs anything nor reaches the network (the model is a stand-in on
# the loopback address).
# Usage: tests/codex_client_check.sh DRIFTBOX [SESSION...]
#   CODEX_CHECK_DIR=DIR keeps the captured screens and requests there (default: a temporary
#   folder, removed when every check passed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
driftbox=$(realpath "${1:?usage: codex_client_check.sh DRIFTBOX [SESSION...]}")
shift
codex=${CODEX_BIN:-$(command -v codex || true)}
if [ -z "$codex" ] || [ ! -x "$codex" ]; then
  echo "real Codex check skipped: no codex client installed (set CODEX_BIN to run it)"
  exit 0
fi
for needed in node tmux; do
  if ! command -v "$needed" >/dev/null; then
    echo "real Codex check skipped: it needs $needed"
    exit 0
  fi
done
scratch=${CODEX_CHECK_DIR:-}
if [ -z "$scratch" ]; then
  scratch=$(mktemp -d)
  if node "$here/codex_client_check.js" "$driftbox" "$codex" "$scratch" "$@"; then
    rm -rf "$scratch"
  else
    echo "real Codex check failed: what it saw is in $scratch"
    exit 1
  fi
else
  node "$here/codex_client_check.js" "$driftbox" "$codex" "$scratch" "$@"
  echo "what the real Codex showed is in $scratch"
fi
