#!/usr/bin/env bash
# Draws the application and tray icons: a dark rounded square with the indigo selection ring and a
# four-pointed spark. Needs ImageMagick 6 (convert).
set -euo pipefail
cd "$(dirname "$0")"
CONVERT=$(command -v convert-im6.q16 || command -v convert)
"$CONVERT" -size 1024x1024 xc:none \
  -fill '#0f0f13' -draw 'roundrectangle 32,32 991,991 200,200' \
  -fill none -stroke '#6366f1' -strokewidth 84 -draw 'ellipse 512,540 330,300 0,360' \
  -stroke none -fill '#e8e8f0' \
  -draw 'polygon 512,300 560,492 752,540 560,588 512,780 464,588 272,540 464,492' \
  -fill '#a78bfa' -draw 'polygon 790,150 812,228 890,250 812,272 790,350 768,272 690,250 768,228' \
  master.png
for size in 32 128 256; do
  name=${size}x${size}.png
  [ "$size" = 256 ] && name=128x128@2x.png
  "$CONVERT" master.png -filter Lanczos -resize ${size}x${size} -strip PNG32:"$name"
done
rm -f master.png
