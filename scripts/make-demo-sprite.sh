#!/usr/bin/env bash
# Makes the demo's sprite sheet, demo/sprite/demo.{png,json} at pixel ratio 1 and
# demo/sprite/demo@2x.{png,json} at ratio 2: icons and patterns drawn with Qt by
# tools/demo-sprite. Running it again rewrites the four files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/render"

"$root/scripts/install-deps.sh"
# The build tree of scripts/render.sh, configured alike.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELLORA_BUILD_TESTS=OFF -DVELLORA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${VELLORA_JOBS:-4}" --target vellora-demo-sprite >/dev/null

mkdir -p "$root/demo/sprite"
QT_QPA_PLATFORM=offscreen "$build/tools/demo-sprite/vellora-demo-sprite" "$root/demo/sprite"
for file in "$root"/demo/sprite/demo*; do
  echo "wrote ${file#"$root"/} ($(stat -c %s "$file") bytes)"
done
