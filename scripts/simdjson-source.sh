#!/usr/bin/env bash
# Fetches and unpacks Debian's source package of simdjson, the very version whose headers
# libsimdjson-dev installed, for builds that must link simdjson statically (Debian ships it as a
# shared library only) or against another C++ library. Prints the unpacked folder.
#
#   scripts/simdjson-source.sh [FOLDER]     (default: build/simdjson-source)
#
# apt gets a private sources folder, lists folder and cache below FOLDER: the machine's own apt
# configuration is read for nothing and changed in nothing. A folder already unpacked for the same
# version is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build/simdjson-source}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

version=$(dpkg-query -W -f='${Version}' libsimdjson-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "simdjson-source.sh: libsimdjson-dev is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
upstream=${version%-*}
upstream=${upstream#*:}
unpacked=$folder/simdjson-$upstream
if [ -f "$unpacked/.driftbox-version" ] && [ "$(cat "$unpacked/.driftbox-version")" = "$version" ]; then
  echo "$unpacked"
  exit 0
fi

# The suites the machine's own Debian entries name (bookworm, ...), as source entries.
apt_dir=$folder/apt
rm -rf "$apt_dir" "$unpacked"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/download"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$apt_dir/sources/debian-source.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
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
(cd "$apt_dir/download" &&
  apt-get "${apt_options[@]}" -qq source --download-only "simdjson=$version" >&2)
# dpkg-source checks the files against the .dsc and applies Debian's patches.
dpkg-source --no-check -x "$apt_dir/download/simdjson_${version#*:}.dsc" "$unpacked" >&2
echo "$version" >"$unpacked/.driftbox-version"
echo "$unpacked"
