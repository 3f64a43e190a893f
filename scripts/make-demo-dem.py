#!/usr/bin/python3
"""Makes demo/data/terrain-caskel.mbtiles and demo/data/terrain-terrarium.mbtiles:
raster-DEM archives of zooms 0 to 6 (256-pixel RGB PNG tiles) of a synthetic
terrain, the same heights in the two elevation encodings.

The terrain is an analytic surface of hills and valleys, so that its heights
and slopes are known exactly everywhere. In world units (x east and y south,
each 0 to 1 over the Web Mercator square) and metres:

    h(x, y) = 13000 + 12000 * sin(2 pi (x - X0) / P) * sin(2 pi (y - Y0) / P)

with X0 = 0.5, Y0 = 0.34375 (the north-west corner of the zoom-5 tile 16/11,
longitude 0, latitude 48.9225) and a period P = 5/1024 of the world: 80 pixels
of a zoom-6 tile, so that no two tiles are alike; 6.4 hills and valleys each
way over the region. (Heights of 1 to 25 km make slopes steep enough to shade
clearly at these zooms.)

The archives hold the tiles of that zoom-5 tile's area (longitude 0 to 11.25,
latitude 40.9799 to 48.9225; their "bounds", a hair inside): at zoom 6 its four tiles, each
pixel the height at the pixel's centre; at zooms 0 to 5 the one tile holding
it, each pixel the mean of 4 x 4 samples of the surface within it. Heights are
rounded to the encodings' steps: 0.1 m for "caskel" (R * 65536 + G * 256 + B =
(h + 10000) * 10) and 1 m for "terrarium" (R * 256 + G = h + 32768, B = 0).
PNGs are written by GDAL, the archives with sqlite3 (rows of the TMS scheme).
Runs with /usr/bin/python3, which has GDAL's bindings and numpy.

  scripts/make-demo-dem.py [OUTPUT_DIRECTORY]   (default demo/data)
"""

import math
import os
import sqlite3
import sys

import numpy
from osgeo import gdal

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

X0 = 0.5
Y0 = 0.34375
PERIOD = 5 / 1024
BASE = 13000.0
AMPLITUDE = 12000.0
TILE = 256
REGION = (5, 16, 11)
MAXZOOM = 6


def height(x, y):
    return BASE + AMPLITUDE * numpy.sin(2 * math.pi * (x - X0) / PERIOD) * numpy.sin(2 * math.pi * (y - Y0) / PERIOD)


def tile_heights(z, tx, ty):
    """The tile's heights, row by row from the north."""
    n = 1 << z
    samples = 1 if z == MAXZOOM else 4
    offsets = (numpy.arange(samples) + 0.5) / samples
    pixels = numpy.arange(TILE)
    total = numpy.zeros((TILE, TILE))
    for oy in offsets:
        y = (ty + (pixels + oy) / TILE) / n
        for ox in offsets:
            x = (tx + (pixels + ox) / TILE) / n
            total += height(x[None, :], y[:, None])
    return total / (samples * samples)


def encode(heights, encoding):
    if encoding == "caskel":
        value = numpy.round((heights + 10000) * 10).astype(numpy.int64)
        channels = [(value >> 16) & 255, (value >> 8) & 255, value & 255]
    else:
        value = numpy.round(heights).astype(numpy.int64) + 32768
        channels = [(value >> 8) & 255, value & 255, numpy.zeros_like(value)]
    return [channel.astype(numpy.uint8) for channel in channels]


def png(channels):
    image = gdal.GetDriverByName("MEM").Create("", TILE, TILE, 3, gdal.GDT_Byte)
    for band, channel in enumerate(channels, start=1):
        image.GetRasterBand(band).WriteArray(channel)
    path = "/vsimem/dem-tile.png"
    gdal.GetDriverByName("PNG").CreateCopy(path, image, options=["ZLEVEL=9"])
    handle = gdal.VSIFOpenL(path, "rb")
    gdal.VSIFSeekL(handle, 0, 2)
    size = gdal.VSIFTellL(handle)
    gdal.VSIFSeekL(handle, 0, 0)
    data = gdal.VSIFReadL(1, size, handle)
    gdal.VSIFCloseL(handle)
    gdal.Unlink(path)
    return data


def region_tiles():
    z, x, y = REGION
    for zoom in range(0, MAXZOOM + 1):
        if zoom <= z:
            shift = z - zoom
            yield zoom, x >> shift, y >> shift
        else:
            scale = 1 << (zoom - z)
            for ty in range(y * scale, (y + 1) * scale):
                for tx in range(x * scale, (x + 1) * scale):
                    yield zoom, tx, ty


def bounds():
    z, x, y = REGION
    n = 1 << z

    def latitude(row):
        return math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * row / n))))

    # A hair inside the tile's edges: bounds on an edge would also name the tiles beyond it.
    inset = 1e-6
    return (
        f"{x / n * 360 - 180 + inset:.6f},{latitude(y + 1) + inset:.6f},"
        f"{(x + 1) / n * 360 - 180 - inset:.6f},{latitude(y) - inset:.6f}"
    )


def write(path, encoding):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (name TEXT, value TEXT)")
    db.execute("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)")
    db.execute("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)")
    metadata = {
        "name": f"Synthetic terrain ({encoding})",
        "description": "Analytic hills and valleys: h = 13000 + 12000 sin(2 pi (x - 0.5) / P) sin(2 pi (y - 0.34375) / P), "
        "P = 5/1024, x and y in world units",
        "format": "png",
        "type": "baselayer",
        "version": "1",
        "minzoom": "0",
        "maxzoom": str(MAXZOOM),
        "bounds": bounds(),
        "encoding": encoding,
    }
    db.executemany("INSERT INTO metadata VALUES (?, ?)", metadata.items())
    for zoom, tx, ty in region_tiles():
        data = png(encode(tile_heights(zoom, tx, ty), encoding))
        db.execute("INSERT INTO tiles VALUES (?, ?, ?, ?)", (zoom, tx, (1 << zoom) - 1 - ty, sqlite3.Binary(data)))
    db.commit()
    db.execute("VACUUM")
    db.close()
    print(f"wrote {path} ({os.path.getsize(path)} bytes)")


def main(argv):
    directory = argv[1] if len(argv) > 1 else "demo/data"
    for encoding in ("caskel", "terrarium"):
        write(os.path.join(directory, f"terrain-{encoding}.mbtiles"), encoding)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
