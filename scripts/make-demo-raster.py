#!/usr/bin/python3
"""Makes demo/data/natural-earth-raster.mbtiles: a raster MBTiles archive of
zooms 0 to 5 (256-pixel PNG tiles) of Natural Earth's low-resolution countries,
each filled with a colour ramp of its population over an ocean shaded in
bands from the poles to the equator.

The world is drawn once at zoom 5 (8192 x 8192 pixels in EPSG:3857) with GDAL
alone: the background row by row, then every country burnt over it
(gdal.RasterizeLayer, a pixel belongs to a country when its centre lies inside
it). GDAL's MBTiles driver cuts it into the zoom-5 tiles, and its overviews
(average of each 2 x 2 block) make zooms 4 to 0. Runs with /usr/bin/python3,
which has GDAL's bindings and numpy (scripts/install-deps.sh).

  scripts/make-demo-raster.py [OUTPUT]   (default demo/data/natural-earth-raster.mbtiles)
"""

import math
import os
import subprocess
import sys
import tempfile

import numpy
from osgeo import gdal, ogr, osr

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

WORLD = 20037508.342789244
ZOOM = 5
SIZE = 256 << ZOOM
LIMIT = 85.0511287798066

# The ocean: dark at the poles, light at the equator, in bands of latitude.
POLE = numpy.array([28, 62, 110], dtype=numpy.float64)
EQUATOR = numpy.array([120, 176, 214], dtype=numpy.float64)

# Population, from 10^5 to 10^9 people (log10 5 to 9), from pale yellow through orange to dark red.
RAMP = [(5.0, (255, 255, 204)), (6.5, (254, 178, 76)), (7.5, (240, 59, 32)), (9.0, (128, 0, 38))]


def countries_path():
    listing = subprocess.run(["dpkg", "-L", "python3-geopandas"], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if line.endswith("/naturalearth_lowres/naturalearth_lowres.shp"):
            return line
    sys.exit("make-demo-raster.py: naturalearth_lowres.shp not found; install the Debian package python3-geopandas")


def ramp(population):
    value = math.log10(max(population, 1.0))
    if value <= RAMP[0][0]:
        return RAMP[0][1]
    for (low, a), (high, b) in zip(RAMP, RAMP[1:]):
        if value <= high:
            t = (value - low) / (high - low)
            return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))
    return RAMP[-1][1]


def main(argv):
    output = argv[1] if len(argv) > 1 else "demo/data/natural-earth-raster.mbtiles"
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3857)
    work = tempfile.mkdtemp()
    world = gdal.GetDriverByName("GTiff").Create(
        os.path.join(work, "world.tif"), SIZE, SIZE, 3, gdal.GDT_Byte, options=["TILED=YES", "COMPRESS=DEFLATE"]
    )
    world.SetGeoTransform((-WORLD, 2 * WORLD / SIZE, 0.0, WORLD, 0.0, -2 * WORLD / SIZE))
    world.SetProjection(srs.ExportToWkt())

    # Each row's shade follows the latitude of its centre, in bands of 10 degrees.
    rows = (numpy.arange(SIZE) + 0.5) / SIZE
    latitude = numpy.degrees(numpy.arctan(numpy.sinh(math.pi * (1 - 2 * rows))))
    banded = (numpy.floor(numpy.abs(latitude) / 10) + 0.5) * 10
    t = numpy.cos(numpy.radians(banded))[:, None]
    shade = POLE + (EQUATOR - POLE) * t
    for band in range(3):
        column = numpy.round(shade[:, band]).astype(numpy.uint8)
        world.GetRasterBand(band + 1).WriteArray(numpy.repeat(column[:, None], SIZE, axis=1))

    source = ogr.Open(countries_path())
    layer = source.GetLayer(0)
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    wgs84.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_mercator = osr.CoordinateTransformation(wgs84, srs)
    clip = ogr.CreateGeometryFromWkt(
        f"POLYGON((-180 -{LIMIT}, 180 -{LIMIT}, 180 {LIMIT}, -180 {LIMIT}, -180 -{LIMIT}))"
    )
    memory = ogr.GetDriverByName("Memory").CreateDataSource("")
    burnt = memory.CreateLayer("countries", srs, ogr.wkbMultiPolygon)
    for feature in layer:
        geometry = feature.GetGeometryRef().Intersection(clip)
        if geometry is None or geometry.IsEmpty():
            continue
        geometry.Transform(to_mercator)
        colour = ramp(feature.GetField("pop_est") or 0)
        out = ogr.Feature(burnt.GetLayerDefn())
        out.SetGeometry(geometry)
        burnt.CreateFeature(out)
        gdal.RasterizeLayer(world, [1, 2, 3], burnt, burn_values=list(colour))
        burnt.DeleteFeature(out.GetFID())
    world.FlushCache()

    if os.path.exists(output):
        os.remove(output)
    gdal.Translate(
        output,
        world,
        format="MBTILES",
        creationOptions=[
            "TILE_FORMAT=PNG8",
            "DITHER=NO",
            "ZLEVEL=9",
            "NAME=Natural Earth raster",
            "DESCRIPTION=Natural Earth low-resolution countries coloured by population (public domain)",
        ],
    )
    world = None
    # The overviews are written as the open options say, not as the archive was created.
    archive = gdal.OpenEx(output, gdal.OF_RASTER | gdal.OF_UPDATE, open_options=["TILE_FORMAT=PNG8", "ZLEVEL=9"])
    archive.BuildOverviews("AVERAGE", [2, 4, 8, 16, 32])
    archive = None
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)
    print(f"wrote {output} ({os.path.getsize(output)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
