#!/bin/sh
# Makes packaging/tolvex.ico, both programs' icon, from packaging/tolvex.svg. Run it after
# changing the SVG and commit both: the .ico is kept in the repository so that every build,
# Visual Studio's included, has it without these tools (Debian: apt-get install librsvg2-bin
# icoutils).
set -eu
cd "$(dirname "$0")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for size in 16 24 32 48 256; do
    rsvg-convert --width $size --height $size tolvex.svg --output "$scratch/$size.png"
done
# The large size as PNG, the small ones as bitmaps, as Windows' own icons are.
icotool --create --output tolvex.ico "$scratch/16.png" "$scratch/24.png" "$scratch/32.png" \
    "$scratch/48.png" --raw="$scratch/256.png"
