#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config clang-14 libclang-rt-14-dev clang-format-14
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev
  qt6-declarative-dev qt6-positioning-dev
  libgl-dev libgles-dev libegl-dev
  # libraries
  zlib1g-dev rapidjson-dev libboost1.81-dev libprotozero-dev
  libcurl4-openssl-dev libicu-dev libpolyclipping-dev
  # the demo archive and the geometry checks
  gdal-bin python3-gdal python3-geopandas python3-shapely
  # test environment
  xvfb xauth libgl1-mesa-dri fonts-wqy-zenhei fonts-dejavu-core
  python3 python3-protobuf nginx-light sqlite3 libsqlite3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
