#!/usr/bin/env bash
# Draws the icon's pictures (desktop/icons/nestorvault-SIZE.png) from desktop/icons/nestorvault.svg;
# run it after changing the SVG and commit the pictures with it. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../desktop/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" nestorvault.svg -o "nestorvault-$size.png"
done
