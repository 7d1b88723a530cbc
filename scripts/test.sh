#!/usr/bin/env bash
# Installs what is missing, checks the layering and the layout, builds from scratch with warnings
# as errors and runs every test: once in a normal build, again against the other tested simdjson
# (Debian 12's or 13's, whichever is not installed), then with AddressSanitizer and
# UndefinedBehaviorSanitizer. Ends with the release: scripts/release.sh builds the static
# binaries, tarballs, npm packages and .deb into dist/ and checks them (the whole suite again on
# the static x86_64 build, and every example conversion against the normal build's output).
# Prints the wall time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
trap 'echo "scripts/test.sh: $((SECONDS - start)) s wall time"' EXIT
scripts/install-deps.sh clang-format
# The folders' layering and the code's layout before anything is built.
scripts/check-layers.sh
scripts/check-format.sh
# From scratch: nothing of an earlier configuration or build is reused.
rm -rf build/test build/asan
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTBOX_WERROR=ON \
  -DDRIFTBOX_TEST_EXCLUDE= >/dev/null
ninja -C build/test
ctest --test-dir build/test --output-on-failure -j"$(nproc)"
# Ports shown by the real Codex CLI, when one is installed (CODEX_BIN); skipped otherwise.
tests/codex_client_check.sh build/test/driftbox

# The suite again against the simdjson of each tested Debian release that this machine has not
# installed (12's 3.0.1, 13's 3.12.3), built from Debian's source package into the build tree:
# what a line parses to must not hang on the version a platform ships.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
for suite in bookworm trixie; do
  [ "$suite" != "$codename" ] || continue
  simdjson_source=$(scripts/simdjson-source.sh --suite "$suite")
  other=build/test-${simdjson_source##*/}
  rm -rf "$other" "build/${simdjson_source##*/}"
  simdjson_dir=$(scripts/simdjson-build.sh "$simdjson_source" "build/${simdjson_source##*/}")
  cmake -S . -B "$other" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTBOX_WERROR=ON \
    -DDRIFTBOX_TEST_EXCLUDE= -Dsimdjson_DIR="$simdjson_dir" >/dev/null
  ninja -C "$other"
  ctest --test-dir "$other" --output-on-failure -j"$(nproc)"
done

# The sanitized run leaves out the packaging checks (they test files, not code); the tests whose
# point is sheer size or a memory limit skip themselves in a sanitized build.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTBOX_SANITIZE=ON \
  -DDRIFTBOX_WERROR=ON -DDRIFTBOX_TEST_EXCLUDE= >/dev/null
ninja -C build/asan
ctest --test-dir build/asan --output-on-failure -j"$(nproc)" -E '^packaging\.'

# The release artifacts, built from scratch and checked; the static binaries must write what this
# normal build writes.
scripts/release.sh --reference build/test/driftbox
