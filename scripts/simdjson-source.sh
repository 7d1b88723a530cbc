#!/usr/bin/env bash
# Fetches and unpacks Debian's source package of simdjson, for builds that must link simdjson
# statically (Debian ships it as a shared library only), against another C++ library, or against
# the simdjson of another Debian release. Prints the unpacked folder.
#
#   scripts/simdjson-source.sh [--suite SUITE] [--version VERSION] [FOLDER]
#     FOLDER             default: build/simdjson-source
#     --suite SUITE      the Debian suite whose source package to take (bookworm, trixie, ...);
#                        default: this machine's own release
#     --version VERSION  the Debian version to take (3.12.3-1); default: for the machine's own
#                        suite the version whose headers libsimdjson-dev installed, for another
#                        the one that suite holds today
#
# apt gets a private sources folder, lists folder and cache below FOLDER: the machine's own apt
# configuration is read for nothing and changed in nothing. A folder already unpacked for the same
# version is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
die() {
  echo "simdjson-source.sh: $*" >&2
  exit 1
}
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
suite=$codename
version=
folder=build/simdjson-source
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) suite=${2:?--suite needs a Debian suite}; shift ;;
    --version) version=${2:?--version needs a Debian version}; shift ;;
    -*) die "unknown option $1" ;;
    *) folder=$1 ;;
  esac
  shift
done
# dpkg-source unpacks; the keyring checks the suite's index.
scripts/install-deps.sh dpkg-dev debian-archive-keyring >&2
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

if [ -z "$version" ] && [ "$suite" = "$codename" ]; then
  version=$(dpkg-query -W -f='${Version}' libsimdjson-dev 2>/dev/null || true)
  [ -n "$version" ] || die "libsimdjson-dev is not installed (scripts/install-deps.sh installs it)"
fi
# unpacked_folder VERSION: where that version is unpacked (simdjson-3.0.1 for 3.0.1-1).
unpacked_folder() {
  local upstream=${1%-*}
  echo "$folder/simdjson-${upstream#*:}"
}
if [ -n "$version" ]; then
  unpacked=$(unpacked_folder "$version")
  if [ -f "$unpacked/.driftbox-version" ] && [ "$(cat "$unpacked/.driftbox-version")" = "$version" ]; then
    echo "$unpacked"
    exit 0
  fi
fi

# The suite's Debian entry, as a source entry; one apt state folder per suite.
apt_dir=$folder/apt-$suite
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/download"
cat >"$apt_dir/sources/debian-source.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
# The download runs as the caller: apt's own user cannot write into a folder of the checkout (apt
# would fall back with a warning). The .dsc's signature and checksums still hold the files.
apt_options=(
  -o "APT::Sandbox::User=$(id -un)"
  -o "Dir::Etc::sourcelist=/dev/null"
  -o "Dir::Etc::sourceparts=$apt_dir/sources"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
)
apt-get "${apt_options[@]}" -qq update >&2
if [ -z "$version" ]; then
  version=$(apt-cache "${apt_options[@]}" showsrc simdjson | sed -n 's/^Version: //p' | sort -V | tail -n 1)
  [ -n "$version" ] || die "Debian's $suite has no source package of simdjson"
  unpacked=$(unpacked_folder "$version")
  if [ -f "$unpacked/.driftbox-version" ] && [ "$(cat "$unpacked/.driftbox-version")" = "$version" ]; then
    echo "$unpacked"
    exit 0
  fi
fi
rm -rf "$unpacked"
(cd "$apt_dir/download" &&
  apt-get "${apt_options[@]}" -qq source --download-only "simdjson=$version" >&2)
# dpkg-source checks the files against the .dsc and applies Debian's patches.
dpkg-source --no-check -x "$apt_dir/download/simdjson_${version#*:}.dsc" "$unpacked" >&2
echo "$version" >"$unpacked/.driftbox-version"
echo "$unpacked"
