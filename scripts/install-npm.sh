#!/usr/bin/env bash
# Installs what packing and checking the npm packages needs, when missing: Node.js and npm from
# Debian (nodejs, npm), and, where the system's npm is older than 11 (Debian 12 and 13 ship 9.2),
# npm 11 from the npm registry into build/npm, never over the system's. scripts/npm-path.sh puts
# that one first on the PATH of the scripts that run npm. Prints the npm version they get.
set -euo pipefail
cd "$(dirname "$0")/.."
debian=()
command -v node >/dev/null || debian+=(nodejs)
command -v npm >/dev/null || debian+=(npm)
[ ${#debian[@]} -eq 0 ] || scripts/install-deps.sh "${debian[@]}"

major=$(npm --version | cut -d. -f1)
if ! [ "$major" -ge 11 ] 2>/dev/null && ! [ -x build/npm/bin/npm ]; then
  echo "installing npm 11 into build/npm (the system's is $(npm --version))"
  rm -rf build/npm
  # The user's npm settings hold (registry, certificates); only the prefix is the build tree's.
  # npm 11 asks for Node.js 20.17 or later, and refuses to install on Debian 12's 18 unless forced;
  # there it runs, with a warning on each call, and the npm packages' checks pass.
  force=()
  [ "$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ] || force=(--force)
  npm install --global --prefix build/npm --no-audit --no-fund --loglevel=error "${force[@]}" \
    npm@11 >/dev/null
  # npm copies its own built-in settings into the npm it installs; Debian's name a file of
  # ignores that npm 11 no longer knows, and warns about on every call (npx's output included).
  builtin=build/npm/lib/node_modules/npm/npmrc
  if [ -f "$builtin" ]; then sed -i '/^[[:space:]]*globalignorefile[[:space:]]*=/d' "$builtin"; fi
fi
source scripts/npm-path.sh
found=$(npm --version)
[ "$(echo "$found" | cut -d. -f1)" -ge 11 ] 2>/dev/null ||
  { echo "install-npm.sh: npm 11 or later is needed, and $(command -v npm) is $found" >&2; exit 1; }
echo "npm $found ($(command -v npm)), Node.js $(node --version)"
