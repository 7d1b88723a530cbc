#!/usr/bin/env bash
# Builds the release artifacts into dist/, from scratch, then runs the release checks
# (scripts/release-check.sh):
#   driftbox-VERSION-linux-x86_64.tar.gz, driftbox-VERSION-linux-aarch64.tar.gz
#       bin/driftbox and bin/driftbox-ls linked -static-pie, their man pages, the bash, zsh and fish
#       completions, README, LICENSE
#   driftbox-VERSION.tgz, driftbox-linux-x64-VERSION.tgz, driftbox-linux-arm64-VERSION.tgz
#       the npm packages, made by scripts/npm-packages.sh from the two binaries
#   driftbox_VERSION_amd64.deb   the x86_64 static binary packaged by cpack: no Depends
#   SHA256SUMS                   over all of the above
#
# Usage: scripts/release.sh [--no-check] [--reference BIN] [--keep-build] [--simdjson SUITE]
#   --no-check        build only
#   --reference BIN   the dynamic build whose output the static binaries must match (passed to
#                     release-check.sh; by default it builds one)
#   --keep-build      reuse the build folders under build/release (for working on this script);
#                     by default they are removed first
#   --simdjson SUITE  the Debian release whose simdjson the binaries hold (default trixie: see
#                     simdjson_suite below)
#
# simdjson comes from Debian's source package of SUITE (scripts/simdjson-source.sh; of the
# machine's own release, the version whose headers libsimdjson-dev installed), built as a static
# library with its own CMake, once per architecture (scripts/simdjson-build.sh); aarch64 is
# cross-built with aarch64-linux-gnu-g++ (cmake/aarch64-linux-gnu.cmake).
# The x86_64 build also builds the tests, so that the checks run the whole suite on the binary
# that ships.
set -euo pipefail
start=$SECONDS

check=1
keep=0
# The simdjson that ships: the faster in bench/run.sh with the static build, the newer when even.
# Debian 13's 3.12.3 and Debian 12's 3.0.1 are even by the clock, and 3.12.3 runs 1% fewer
# instructions (bench/README.md, "The simdjson the release links").
simdjson_suite=trixie
reference_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-check) check=0 ;;
    --reference) reference_args=(--reference "$(realpath "${2:?--reference needs a program}")"); shift ;;
    --keep-build) keep=1 ;;
    --simdjson) simdjson_suite=${2:?--simdjson needs a Debian suite}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "release.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
root=$PWD

say() { printf 'release.sh: %s\n' "$*" >&2; }
step() { # names the next step, with the seconds since the start
  say "$* (after $((SECONDS - start)) s)"
}

scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user-static dpkg-dev debian-archive-keyring
# Node.js, and npm 11 where the system's is older, for the npm packages and their check.
scripts/install-npm.sh >&2

build=$root/build/release
dist=$root/dist
[ "$keep" = 1 ] || rm -rf "$build"
rm -rf "$dist"
mkdir -p "$build" "$dist"

step "fetching simdjson's Debian source ($simdjson_suite)"
simdjson_source=$(scripts/simdjson-source.sh --suite "$simdjson_suite")

# simdjson ARCH [CMAKE-ARGUMENTS...]: the static library, installed into
# build/release/simdjson-ARCH/prefix.
simdjson() {
  local arch=$1
  shift
  step "building simdjson for $arch"
  scripts/simdjson-build.sh "$simdjson_source" "$build/simdjson-$arch" "$@" >/dev/null
}

# driftbox ARCH [CMAKE-ARGUMENTS...]: the static-pie Release build with warnings as errors.
driftbox() {
  local arch=$1
  shift
  step "building driftbox for $arch"
  cmake -S "$root" -B "$build/$arch" -G Ninja "$@" -DCMAKE_BUILD_TYPE=Release -DDRIFTBOX_WERROR=ON \
    -DDRIFTBOX_STATIC=ON -Dsimdjson_DIR="$build/simdjson-$arch/prefix/lib/cmake/simdjson" \
    -DDRIFTBOX_SIMDJSON_COPYRIGHT="$simdjson_source/debian/copyright" >/dev/null
}

cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
simdjson x86_64
simdjson aarch64 "${cross[@]}"
# Of the machine's own release, the library is the one whose headers libsimdjson-dev installed.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ "$simdjson_suite" = "$codename" ]; then
  cmp -s "$build/simdjson-x86_64/prefix/include/simdjson.h" /usr/include/simdjson.h ||
    { say "FAILED: the simdjson built from source has other headers than libsimdjson-dev's"; exit 1; }
fi
driftbox x86_64 -DDRIFTBOX_TESTS=ON -DDRIFTBOX_TEST_EXCLUDE=
ninja -C "$build/x86_64"
driftbox aarch64 "${cross[@]}" -DDRIFTBOX_TESTS=OFF
ninja -C "$build/aarch64" driftbox driftbox-ls driftbox_byte_masks_check

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/x86_64/CMakeCache.txt")
[ -n "$version" ] || { say "no project version in $build/x86_64/CMakeCache.txt"; exit 1; }
# Debian's version of the source package (3.0.1-1) and simdjson's own (3.0.1).
simdjson_debian_version=$(cat "$simdjson_source/.driftbox-version")
simdjson_version=${simdjson_debian_version%-*}
simdjson_version=${simdjson_version#*:}

# The same bytes for the same commit: file times from the last commit, owner root, names sorted.
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 0)

# The notice of simdjson, which the static binaries hold: with them wherever they go.
simdjson_notice() {
  printf '\n\n=== simdjson: Debian copyright file ===\n\n'
  cat "$simdjson_source/debian/copyright"
  printf '\n\n=== simdjson: LICENSE ===\n\n'
  cat "$simdjson_source/LICENSE"
}

step "making the tarballs"
stage=$build/stage
rm -rf "$stage"
for arch in x86_64 aarch64; do
  name=driftbox-$version-linux-$arch
  cmake --install "$build/$arch" --prefix "$stage/$name" --strip >/dev/null
  cp LICENSE "$stage/$name/LICENSE"
  {
    sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e "s/@SIMDJSON_VERSION@/$simdjson_version/g" \
      -e "s/@SIMDJSON_DEBIAN_VERSION@/$simdjson_debian_version/g" \
      -e "s/@SIMDJSON_SUITE@/$simdjson_suite/g" doc/release-README.in
    simdjson_notice
  } >"$stage/$name/README"
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    -cf - "$name" | gzip -9n >"$dist/$name.tar.gz"
done
x64_binary=$stage/driftbox-$version-linux-x86_64/bin/driftbox
arm64_binary=$stage/driftbox-$version-linux-aarch64/bin/driftbox

step "making the npm packages"
notices=$build/THIRD-PARTY-NOTICES
{
  echo "The driftbox binary is linked statically with simdjson $simdjson_version, built from Debian's"
  echo "source package $simdjson_debian_version."
  simdjson_notice
} >"$notices"
scripts/npm-packages.sh "$version" "$dist" "$x64_binary" "$arm64_binary" "$notices"

step "making the Debian package"
rm -rf "$build/cpack"
(cd "$build/x86_64" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB -B "$build/cpack" >/dev/null)
mv "$build/cpack/driftbox_${version}_amd64.deb" "$dist/"

artifacts=(
  "driftbox-$version-linux-x86_64.tar.gz" "driftbox-$version-linux-aarch64.tar.gz"
  "driftbox-$version.tgz" "driftbox-linux-x64-$version.tgz" "driftbox-linux-arm64-$version.tgz"
  "driftbox_${version}_amd64.deb"
)
for artifact in "${artifacts[@]}"; do
  [ -f "$dist/$artifact" ] || { say "FAILED: dist/$artifact was not made (dist/ holds: $(ls "$dist"))"; exit 1; }
done
(cd "$dist" && sha256sum "${artifacts[@]}" >SHA256SUMS)
unexpected=$(cd "$dist" && ls | grep -vxF -f <(printf '%s\n' "${artifacts[@]}" SHA256SUMS) || true)
[ -z "$unexpected" ] || { say "FAILED: dist/ holds files that are no artifact: $unexpected"; exit 1; }

say "built in $((SECONDS - start)) s:"
(cd "$dist" && ls -l "${artifacts[@]}" SHA256SUMS | awk '{ printf "  %10d  %s\n", $5, $NF }') >&2

if [ "$check" = 1 ]; then
  scripts/release-check.sh "${reference_args[@]}"
fi
