#!/bin/sh
# Regenerates the raster icons from ornelle.svg:
#   ornelle.ico      - Windows icon (16, 24, 32, 48, 64, 128 px as bitmaps,
#                      256 px PNG-compressed), used as the exe icon, the
#                      window icon of the packaged program and the NSIS icon;
#   ornelle-256.png  - 256 x 256 PNG for the Linux hicolor icon theme;
#   installer-wizard.bmp - the 164 x 314 picture on the first and last pages
#                      of the Windows installer and uninstaller (24-bit BMP,
#                      as NSIS wants it): the icon on NAVY, the name below.
# The outputs are committed, so a build never needs a rasteriser; run this
# only after changing the SVG. Needs rsvg-convert (librsvg2-bin), inkscape or
# ImageMagick's convert for rasterising, and ImageMagick to assemble the .ico.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
svg="$here/ornelle.svg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# /usr/local/bin/convert may be a stand-in on some machines: prefer the
# ImageMagick 7 driver, then the system's own convert.
if command -v magick >/dev/null 2>&1; then
  im="magick"
elif [ -x /usr/bin/convert ]; then
  im="/usr/bin/convert"
else
  echo "make-icons.sh: ImageMagick not found" >&2
  exit 1
fi

# raster SIZE OUT: the SVG rendered at SIZE x SIZE pixels into OUT (PNG).
raster() {
  if command -v rsvg-convert >/dev/null 2>&1; then
    rsvg-convert -w "$1" -h "$1" -o "$2" "$svg"
  elif command -v inkscape >/dev/null 2>&1; then
    inkscape -w "$1" -h "$1" -o "$2" "$svg" >/dev/null 2>&1
  else
    $im -background none -density 384 "$svg" -resize "${1}x${1}" "$2"
  fi
}

sizes="16 24 32 48 64 128 256"
for s in $sizes; do
  raster "$s" "$work/$s.png"
done

# ImageMagick stores entries below 256 px as bitmaps and the 256 px entry as
# PNG. Dropping the date chunks keeps the output the same from run to run.
set --
for s in $sizes; do set -- "$@" "$work/$s.png"; done
$im "$@" -define png:exclude-chunks=date,time "$here/ornelle.ico"
$im "$work/256.png" -define png:exclude-chunks=date,time -strip \
    "$here/ornelle-256.png"

$im -size 164x314 'xc:#0D1B2A' \( "$work/256.png" -resize 112x112 \) \
    -gravity north -geometry +0+64 -composite \
    -font DejaVu-Sans-Bold -pointsize 15 -fill '#F1F5F9' -annotate +0+192 'Tolvane Pack' \
    -type TrueColor -compress none BMP3:"$here/installer-wizard.bmp"

echo "wrote $here/ornelle.ico, $here/ornelle-256.png and $here/installer-wizard.bmp"
