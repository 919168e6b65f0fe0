#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite. Ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${KT22_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --timeout 300
