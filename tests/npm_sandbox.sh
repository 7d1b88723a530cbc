# shellcheck shell=bash
# npm pointed at a loopback stand-in registry (tests/npm_registry.js) that serves the packages
# packed into a folder, with a scratch cache and configuration: the user's ~/.npmrc, ~/.npm and
# the real registry are never used. Sourced by tests/npm_test.sh and bench/npm.sh:
#
#   npm_sandbox_start DIST_DIR SCRATCH SECONDS   starts the registry (stopping by itself after
#                                                SECONDS) and exports npm's settings
#   npm_sandbox_stop                             stops it
#
# After the start, NPM_SANDBOX_LOG is the registry's request log ("GET URL STATUS" lines). The npm
# run is the build tree's npm 11 where the system's is older (scripts/install-npm.sh).

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/npm-path.sh"

npm_sandbox_start() {
  local dist=$1 scratch=$2 seconds=$3 waited=0
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  mkdir -p "$scratch"
  NPM_SANDBOX_LOG=$scratch/registry.log
  : >"$NPM_SANDBOX_LOG"
  node "$here/npm_registry.js" "$dist" "$scratch/registry.port" "$NPM_SANDBOX_LOG" "$seconds" &
  NPM_SANDBOX_PID=$!
  while [ ! -s "$scratch/registry.port" ]; do
    if ! kill -0 "$NPM_SANDBOX_PID" 2>/dev/null || [ "$waited" -ge 100 ]; then
      echo "the stand-in registry did not start" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  # Whatever the caller's environment says about npm is dropped; only these settings hold.
  local name
  for name in $(env | sed -n 's/^\([Nn][Pp][Mm]_[Cc][Oo][Nn][Ff][Ii][Gg]_[^=]*\)=.*/\1/p'); do
    unset "$name"
  done
  unset NODE_OPTIONS
  npm_config_registry="http://127.0.0.1:$(cat "$scratch/registry.port")/"
  export npm_config_registry
  export npm_config_cache=$scratch/npm-cache
  export npm_config_userconfig=$scratch/npmrc npm_config_globalconfig=$scratch/npmrc-global
  export npm_config_audit=false npm_config_fund=false npm_config_update_notifier=false
}

npm_sandbox_stop() {
  if [ -n "${NPM_SANDBOX_PID:-}" ]; then
    kill "$NPM_SANDBOX_PID" 2>/dev/null || true
    wait "$NPM_SANDBOX_PID" 2>/dev/null || true
    NPM_SANDBOX_PID=
  fi
  return 0
}
