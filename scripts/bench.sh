#!/usr/bin/env bash
# Builds Release and runs every benchmark (or those named: scripts/bench.sh mailbox pool).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORA_BUILD_TESTS=OFF -DVELLORA_BUILD_BENCH=ON
cmake --build "$build" -j "${VELLORA_JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for exe in "$build"/bench/bench-*; do
  # The glob also finds the build's own folders (bench-*_autogen).
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=${exe##*/bench-}
  if [ $# -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then continue; fi
  echo "== $name"
  "$exe"
done
