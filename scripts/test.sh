#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRIFTBOX_TEST_EXCLUDE= >/dev/null
ninja -C build/test
ctest --test-dir build/test --output-on-failure -j"$(nproc)"
