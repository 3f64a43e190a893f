#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says.
# To format: git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-14 --dry-run -Werror
