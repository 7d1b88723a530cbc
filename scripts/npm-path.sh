# shellcheck shell=bash
# Sourced by what runs npm (scripts/npm-packages.sh, tests/npm_sandbox.sh): where the npm on the
# PATH is missing or older than 11, and scripts/install-npm.sh installed npm 11 into the build
# tree (build/npm), puts that one first on the PATH, npx with it. The system's npm is left as it
# is.
npm_path_prefer_build_tree() {
  local root bin major
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  bin=$root/build/npm/bin
  major=$(npm --version 2>/dev/null | cut -d. -f1)
  if [ -x "$bin/npm" ] && ! [ "${major:-0}" -ge 11 ] 2>/dev/null; then
    PATH=$bin:$PATH
    export PATH
  fi
}
npm_path_prefer_build_tree
