#!/usr/bin/env bash
# Renders the PNG sizes of the icon from its SVG source (needs rsvg-convert, Debian package
# librsvg2-bin). The PNGs are kept in the repository so that the build needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" kt22.svg -o "kt22-$size.png"
done
