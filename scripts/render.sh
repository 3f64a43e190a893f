#!/usr/bin/env bash
# Renders a still image with vellora-render, building it first when it is missing or stale:
#   scripts/render.sh --center 48,10 --zoom 3 --size 1024x768 europe.png
# Without a display it runs under xvfb-run -a: the offscreen platform gives no GL here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/render"

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELLORA_BUILD_TESTS=OFF -DVELLORA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${VELLORA_JOBS:-4}" --target vellora-render >/dev/null

program="$build/tools/render/vellora-render"
if [ -n "${DISPLAY:-}" ]; then
  exec env QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}" "$program" "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$program" "$@"
