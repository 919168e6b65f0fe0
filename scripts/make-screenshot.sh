#!/usr/bin/env bash
# Makes the screenshot of the main window that the AppStream metainfo shows: the real-window test
# grabs the window under Xvfb into the build folder, and this copies it to data/screenshots/.
# Usage: scripts/make-screenshot.sh [BUILD_DIR]   (default: build, configured already)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" -j2 --target tst_window_x11
ctest --test-dir "$build" -R '^tst_window_x11$' --output-on-failure
mkdir -p data/screenshots
cp "$build/kt22-main-window.png" data/screenshots/kt22-main-window.png
echo "data/screenshots/kt22-main-window.png"
