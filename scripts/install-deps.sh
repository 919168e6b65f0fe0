#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tool, the simulator, the tests and the
# benchmarks need. Safe to run again: it installs only what is missing and is quiet when all is there.
#
#   bash scripts/install-deps.sh          what the build and the quick test run need
#   bash scripts/install-deps.sh --deep   that, and what only the deep pass needs (a browser that
#                                         renders the loop-check report, PDF tools that read it, the
#                                         MinGW-w64 compiler that checks the Win32 platform code)
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache lld
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-tools-dev-tools libgl-dev
  qt6-tools-dev qt6-l10n-tools
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  qt6-qpa-plugins qt6-translations-l10n
  fonts-arphic-uming fonts-noto-cjk
  libmodbus-dev mbpoll socat
  xvfb xauth python3
  clang libclang-rt-14-dev
  desktop-file-utils appstream man-db file lintian jq
)
if [ "${1:-}" = --deep ]; then
  PACKAGES+=(chromium poppler-utils g++-mingw-w64-x86-64-posix)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
