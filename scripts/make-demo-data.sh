#!/usr/bin/env bash
# Makes demo/data/natural-earth.mbtiles: Natural Earth's low-resolution
# countries ("countries") and populated places ("places"), as Debian ships them
# inside python3-geopandas, as vector tiles of zooms 0 to 5 (extent 4096).
# Needs gdal-bin, sqlite3 and python3-geopandas (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

find_shapefile() {
  local path
  path=$(dpkg -L python3-geopandas 2>/dev/null | grep -E "/$1/$1\.shp$" | head -n 1) || true
  if [ -z "$path" ]; then
    echo "make-demo-data: $1.shp not found; install the Debian package python3-geopandas" >&2
    exit 1
  fi
  echo "$path"
}

countries=$(find_shapefile naturalearth_lowres)
places=$(find_shapefile naturalearth_cities)
out=demo/data/natural-earth.mbtiles
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Antarctica reaches -90 degrees; beyond the Mercator limit GDAL would write
# tiles far outside the grid.
limit=85.0511287798066
ogr2ogr -f GPKG "$work/demo.gpkg" "$countries" -nln countries -nlt PROMOTE_TO_MULTI -clipsrc -180 -$limit 180 $limit
ogr2ogr -f GPKG -update "$work/demo.gpkg" "$places" -nln places -clipsrc -180 -$limit 180 $limit

rm -f "$out"
ogr2ogr -f MBTILES "$out" "$work/demo.gpkg" \
  -dsco MINZOOM=0 -dsco MAXZOOM=5 -dsco EXTENT=4096 -dsco NAME="Natural Earth" \
  -dsco DESCRIPTION="Natural Earth low-resolution countries and populated places (public domain)"

# Coordinates on the world's edge still give a few tiles outside the grid
# (column 2^z, TMS row -1).
sqlite3 "$out" "DELETE FROM tiles WHERE tile_column < 0 OR tile_column >= (1 << zoom_level)
                  OR tile_row < 0 OR tile_row >= (1 << zoom_level); VACUUM;"
echo "wrote $out ($(stat -c %s "$out") bytes)"
