#!/usr/bin/env bash
# Makes demo/fonts/DejaVu Sans/: the glyph ranges of the font stack "DejaVu Sans" from the
# DejaVu Sans that Debian ships in fonts-dejavu-core, code points 0 to 0x2FFF (Latin, Greek,
# Cyrillic, punctuation, symbols), one file per range of 256 that holds a glyph. Each glyph is
# drawn with Qt and turned into a distance field by the engine (tools/glyphs). Running the
# script again rewrites the ranges.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/render"

"$root/scripts/install-deps.sh"
font=$(dpkg -L fonts-dejavu-core 2>/dev/null | grep -E '/DejaVuSans\.ttf$' | head -n 1) || true
if [ -z "$font" ]; then
  echo "make-demo-glyphs: DejaVuSans.ttf not found; install the Debian package fonts-dejavu-core" >&2
  exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELLORA_BUILD_TESTS=OFF -DVELLORA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${VELLORA_JOBS:-4}" --target vellora-make-glyphs >/dev/null

out="$root/demo/fonts/DejaVu Sans"
rm -rf "$out"
QT_QPA_PLATFORM=offscreen "$build/tools/glyphs/vellora-make-glyphs" "$font" "DejaVu Sans" "$out" 0 0x2FFF
