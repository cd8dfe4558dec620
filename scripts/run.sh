#!/usr/bin/env bash
# Builds the desktop program and starts it, optionally on a folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUM_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target vellumtone vellumtone-cli
exec build/release/src/gui/vellumtone "$@"
