#!/usr/bin/env bash
# Makes the screenshot of the main window that README and the AppStream metainfo show: the real-window
# test grabs the window under Xvfb into the build folder, and this copies it to data/screenshots/.
# Usage: scripts/make-screenshot.sh [BUILD_DIR]   (default: build, configured already)
#
# The window's font "宋体" is replaced by the Song face AR PL UMing CN (package fonts-arphic-uming),
# whose line is about one em, as the form's places expect; without it the CJK serif face stands in,
# whose taller line clips captions such as 站地址 and CLR. So the face must be there, and the picture
# must come from this run: a skipped test (no X server) leaves an older file in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v xvfb-run >/dev/null; then
    echo "make-screenshot.sh: xvfb-run is missing (package xvfb)" >&2
    exit 1
fi
if [ -z "$(fc-list 'AR PL UMing CN' family)" ]; then
    echo "make-screenshot.sh: the font AR PL UMing CN is missing (package fonts-arphic-uming)" >&2
    exit 1
fi

shot="$build/kt22-main-window.png"
rm -f "$shot"
cmake --build "$build" -j2 --target tst_window_x11
ctest --test-dir "$build" -R '^tst_window_x11$' --output-on-failure
if [ ! -s "$shot" ]; then
    echo "make-screenshot.sh: the window test made no screenshot (skipped?)" >&2
    exit 1
fi
mkdir -p data/screenshots
cp "$shot" data/screenshots/kt22-main-window.png
echo "data/screenshots/kt22-main-window.png"
