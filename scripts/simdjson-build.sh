#!/usr/bin/env bash
# Builds simdjson from an unpacked source (scripts/simdjson-source.sh prints one) with its own
# CMake, as a static library of position-independent code, and installs it into FOLDER/prefix.
# Prints the folder to pass to driftbox's build as -Dsimdjson_DIR=.
#
#   scripts/simdjson-build.sh SOURCE FOLDER [CMAKE-ARGUMENTS...]
#
# Static and position-independent, because it serves both a static-pie program (made of nothing
# else) and a normal build of the tests, which then needs no library path at run time; Debian
# builds the same sources the same way, only shared. CMAKE-ARGUMENTS go to simdjson's
# configuration (a toolchain file for a cross build).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: scripts/simdjson-build.sh SOURCE FOLDER [CMAKE-ARGUMENTS...]" >&2; exit 2; }
source=$1 folder=$2
shift 2
[ -f "$source/CMakeLists.txt" ] || { echo "simdjson-build.sh: $source holds no CMakeLists.txt" >&2; exit 1; }
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
cmake -S "$source" -B "$folder" -G Ninja "$@" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_INSTALL_PREFIX="$folder/prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
ninja -C "$folder" install >/dev/null
echo "$folder/prefix/lib/cmake/simdjson"
