#!/usr/bin/env bash
# Makes the three npm packages of a release and packs them (npm pack) into DIST_DIR:
#
#   scripts/npm-packages.sh VERSION DIST_DIR X64_BINARY ARM64_BINARY NOTICES
#
#   driftbox-VERSION.tgz              driftbox: the launcher (install step, JavaScript fallback,
#                                     man page, completions), depending on the two below
#   driftbox-linux-x64-VERSION.tgz    @driftbox/linux-x64: bin/driftbox = X64_BINARY
#   driftbox-linux-arm64-VERSION.tgz  @driftbox/linux-arm64: bin/driftbox = ARM64_BINARY
#
# Beside each binary, BINARY-ls is its driftbox-ls (bin/driftbox-ls of the same package).
#
# NOTICES, the notices of what the binaries are linked with, goes into both platform packages as
# THIRD-PARTY-NOTICES.
#
# The packages are put together from npm/driftbox and npm/platform in a scratch folder. VERSION
# must be the project's version (CMakeLists.txt), which every artifact carries. npm runs with a
# scratch cache and configuration, so the user's ~/.npmrc and ~/.npm are left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

die() {
  echo "npm-packages.sh: $*" >&2
  exit 1
}
[ $# -eq 5 ] || die "usage: scripts/npm-packages.sh VERSION DIST_DIR X64_BINARY ARM64_BINARY NOTICES"
version=$1 dist=$2 x64=$3 arm64=$4 notices=$5
[ -f "$notices" ] && [ -s "$notices" ] || die "$notices is not a non-empty file"

project_version=$(sed -n 's/^project(driftbox VERSION \([^ )]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$version" = "$project_version" ] ||
  die "version $version is not the project's version $project_version (CMakeLists.txt)"
# npm 11 from the build tree where the system's is older (scripts/install-npm.sh).
source "$root/scripts/npm-path.sh"
command -v npm >/dev/null || die "npm is not installed (scripts/install-npm.sh installs it)"

# check_binary FILE ELF_MACHINE CPU: FILE must be a non-empty file; when it is an ELF file, of
# the package's architecture (e_machine, the 2 bytes at offset 18, little-endian). Anything else
# is taken as a stand-in, which a development pack may use for the platform it cannot build.
check_binary() {
  [ -f "$1" ] && [ -s "$1" ] || die "$1 is not a non-empty file"
  if [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    local machine
    machine=$(od -An -tx1 -j18 -N2 "$1" | tr -d ' \n')
    [ "$machine" = "$2" ] || die "$1 is an ELF file for another machine (e_machine $machine) than $3"
  else
    echo "npm-packages.sh: $1 is not an ELF file; packed as a stand-in for $3" >&2
  fi
}
check_binary "$x64" 3e00 x64
check_binary "$arm64" b700 arm64
check_binary "$x64-ls" 3e00 x64
check_binary "$arm64-ls" b700 arm64

mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# fill TEMPLATE OUTPUT NAME=VALUE...: copies TEMPLATE with each @NAME@ replaced by its value,
# and fails when a placeholder is left.
fill() {
  local template=$1 output=$2 pair script=()
  shift 2
  for pair in "$@"; do script+=(-e "s|@${pair%%=*}@|${pair#*=}|g"); done
  sed "${script[@]}" "$template" >"$output"
  if grep -n '@[A-Z_]*@' "$output" >&2; then die "a placeholder is left in $output"; fi
}

launcher=$scratch/driftbox
mkdir -p "$launcher/bin" "$launcher/man" "$launcher/completion"
fill "$root/npm/driftbox/package.json.in" "$launcher/package.json" VERSION="$version"
cp "$root/npm/driftbox/README.md" "$root/npm/driftbox/install.js" "$root/npm/driftbox/platform.js" \
  "$root/LICENSE" "$launcher/"
# One launcher for both commands: its file name says which binary it runs.
install -m 755 "$root/npm/driftbox/bin/driftbox" "$launcher/bin/driftbox"
install -m 755 "$root/npm/driftbox/bin/driftbox" "$launcher/bin/driftbox-ls"
# The man pages as the build configures them (configure_file fills in the same one variable).
fill "$root/doc/driftbox.1.in" "$launcher/man/driftbox.1" PROJECT_VERSION="$version"
fill "$root/doc/driftbox-ls.1.in" "$launcher/man/driftbox-ls.1" PROJECT_VERSION="$version"
cp "$root/completion/driftbox.bash" "$root/completion/_driftbox" "$root/completion/driftbox.fish" \
  "$root/completion/driftbox-ls.bash" "$root/completion/_driftbox-ls" \
  "$root/completion/driftbox-ls.fish" "$launcher/completion/"

packages=("$launcher")
for pair in x64="$x64" arm64="$arm64"; do
  cpu=${pair%%=*} binary=${pair#*=}
  package=$scratch/linux-$cpu
  mkdir -p "$package/bin"
  fill "$root/npm/platform/package.json.in" "$package/package.json" \
    PLATFORM="linux-$cpu" OS=linux CPU="$cpu" VERSION="$version"
  fill "$root/npm/platform/README.md" "$package/README.md" PLATFORM="linux-$cpu"
  cp "$root/LICENSE" "$package/"
  cp "$notices" "$package/THIRD-PARTY-NOTICES"
  install -m 755 "$binary" "$package/bin/driftbox"
  install -m 755 "$binary-ls" "$package/bin/driftbox-ls"
  packages+=("$package")
done

export npm_config_cache=$scratch/npm-cache npm_config_userconfig=$scratch/npmrc
export npm_config_globalconfig=$scratch/npmrc-global
export npm_config_update_notifier=false npm_config_fund=false
for package in "${packages[@]}"; do
  (cd "$package" && npm pack --ignore-scripts --silent --pack-destination "$dist") >/dev/null
done
for name in "driftbox-$version.tgz" "driftbox-linux-x64-$version.tgz" \
  "driftbox-linux-arm64-$version.tgz"; do
  [ -f "$dist/$name" ] || die "npm pack did not write $dist/$name"
  echo "$dist/$name"
done
