#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUM_BUILD_TESTS=ON >/dev/null
cmake --build build/test
export QT_QPA_PLATFORM=offscreen VELLUMTONE_NOSOUND=1
ctest --test-dir build/test --output-on-failure -j2
