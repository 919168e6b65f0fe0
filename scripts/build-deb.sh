#!/usr/bin/env bash
# Builds the Debian package of the tool: a release build of the three programs without tests and
# benchmarks, hardened as Debian builds its packages, then `cpack -G DEB`. Prints the package's path,
# size and control fields, and lintian's verdict on it when lintian is installed.
# Usage: scripts/build-deb.sh [BUILD_DIR]   (default: build-deb)
# Install it with `sudo apt-get install ./kt22_<version>_<arch>.deb`, remove it with
# `sudo apt-get remove kt22`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

bash scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DKT22_BUILD_TESTS=OFF -DKT22_BUILD_BENCH=OFF -DKT22_HARDENING=ON
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)

deb=$(ls -t "$build"/kt22_*.deb | head -n 1)
echo
echo "Package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends
if command -v lintian >/dev/null; then
  echo "lintian --pedantic:"
  lintian --pedantic --display-info --fail-on error,warning "$deb" && echo "  (no error, no warning)"
fi
