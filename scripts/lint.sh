#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says.
# To format: git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-14 --dry-run -Werror
# Geometry sits below the tiles, the map and the renderer (README, Layout):
# it includes none of their headers.
if git grep -n -E '#include <vlr/(renderer|tile|map)/' -- src/vlr/geometry; then
  echo "lint.sh: src/vlr/geometry includes a header of a higher folder" >&2
  exit 1
fi
