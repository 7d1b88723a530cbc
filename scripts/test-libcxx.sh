#!/usr/bin/env bash
# Builds driftbox with clang and libc++ (LLVM's C++ library) instead of g++ and libstdc++, and
# runs every test: our stand-in for the toolchain of other systems (macOS's is clang with
# libc++), which catches code that builds with one compiler and C++ library only.
#
#   scripts/test-libcxx.sh
#
# C++ libraries link only against code built for the same standard library, so simdjson (from
# Debian's source of the installed version, scripts/simdjson-source.sh) and GoogleTest (Debian's
# googletest sources in /usr/src/googletest) are built here with libc++, as static libraries,
# into build/libcxx/deps/prefix; driftbox finds them there through CMAKE_PREFIX_PATH. Built
# once, then reused. driftbox itself builds in build/libcxx with warnings as errors. Google
# Benchmark is not built: the benchmarks are left out. Prints the wall time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
trap 'echo "scripts/test-libcxx.sh: $((SECONDS - start)) s wall time"' EXIT
scripts/install-deps.sh clang libc++-dev libc++abi-dev googletest

build=build/libcxx
deps=$PWD/$build/deps
prefix=$deps/prefix
toolchain=(
  -G Ninja
  -DCMAKE_CXX_COMPILER=clang++
  -DCMAKE_CXX_FLAGS=-stdlib=libc++
  -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++
)

echo "== simdjson from Debian's source, with libc++ (at $((SECONDS - start)) s)"
simdjson_source=$(scripts/simdjson-source.sh)
# Both projects enable C as well: the linker flag above must reach clang, not cc.
cmake -S "$simdjson_source" -B "$deps/simdjson" "${toolchain[@]}" -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
  >/dev/null
ninja -C "$deps/simdjson" install >/dev/null

echo "== GoogleTest from /usr/src/googletest, with libc++ (at $((SECONDS - start)) s)"
cmake -S /usr/src/googletest -B "$deps/googletest" "${toolchain[@]}" -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
  >/dev/null
ninja -C "$deps/googletest" install >/dev/null

echo "== driftbox with clang and libc++ (at $((SECONDS - start)) s)"
cmake -S . -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTBOX_WERROR=ON \
  -DDRIFTBOX_TEST_EXCLUDE= -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
# Debian's simdjson and GoogleTest were built with libstdc++: the build must not have found them.
for package in simdjson GTest; do
  found=$(sed -n "s/^${package}_DIR:PATH=//p" "$build/CMakeCache.txt")
  case "$found" in
    "$prefix"/*) ;;
    *)
      echo "scripts/test-libcxx.sh: $package found in '$found', not in $prefix" >&2
      exit 1
      ;;
  esac
done
ninja -C "$build"
# The programs run on libc++ alone.
for program in "$build/driftbox" "$build/driftbox_tests"; do
  if ! ldd "$program" | grep -q 'libc++\.so' || ldd "$program" | grep -q 'libstdc++'; then
    echo "scripts/test-libcxx.sh: $program is not linked with libc++ alone:" >&2
    ldd "$program" >&2
    exit 1
  fi
done
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
