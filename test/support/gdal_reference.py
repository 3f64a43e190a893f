#!/usr/bin/python3
"""Reference rasterisations of a vector-tile archive, made by GDAL alone.

Reads one zoom level of an MBTiles archive through GDAL's vector-tile driver
(open option ZOOM_LEVEL=Z; features in EPSG:3857, clipped to their tiles),
burns the polygons of one layer over a background colour, and writes an RGBA
PNG. Optionally writes a mask PNG that marks the pixels a renderer may draw
differently: those whose centre lies within a margin of any polygon border,
and those within a radius of the points of another layer.

Usage (run with /usr/bin/python3, which has GDAL's bindings):

  gdal_reference.py ARCHIVE --zoom Z --layer NAME
                    --bounds MINX MINY MAXX MAXY --size WIDTH HEIGHT
                    --output IMAGE.png
                    [--background COLOUR] [--color COLOUR]
                    [--attribute NAME --colors TABLE]
                    [--mask MASK.png] [--margin PIXELS] [--dissolve NAME]
                    [--points-layer NAME --points-radius PIXELS]
                    [--points-layer NAME --points-output POINTS.txt]
                    [--geojson FILE.geojson]

  ARCHIVE          an .mbtiles file
  --zoom           the zoom level of the tiles read
  --layer          the polygon layer burnt
  --bounds         the image's extent in EPSG:3857 metres; the top row is MAXY
  --size           the image's size in pixels
  --output         the RGBA PNG written
  --background     the colour of pixels no polygon covers (default #00000000)
  --color          the polygons' colour, and the colour of features whose
                   attribute value the table lacks (default #000000)
  --attribute      colour each feature by this attribute's value ...
  --colors         ... through this JSON object of value to colour, given as
                   text, e.g. '{"Africa": "#e9c46a", "Asia": "#f4a261"}'
  --mask           the mask PNG written: 255 (opaque white) where pixels are
                   uncertain, 0 (opaque black) elsewhere, one grey channel
  --margin         the border margin of the mask in pixels (default 1.5)
  --dissolve       join the pieces of features sharing this attribute's value
                   (the tiles' cuts of one country) before burning and masking
  --points-layer   the point layer whose surroundings are also masked ...
  --points-radius  ... within this radius in pixels
  --geojson        also write the polygons burnt (after any dissolving) to a
                   GeoJSON file in longitude and latitude: each polygon as a
                   feature with "kind" "polygon", and its rings as a feature
                   with "kind" "line" (a multi-line string); both carry
                   "value", the attribute's value or null
  --points-output  write that layer's points as image pixel coordinates, one
                   "X Y" line each (decimals; the image's top-left corner is
                   0 0, x to the right, y down), in the archive's order; a
                   point the tiles repeat (in a neighbour's buffer) is written
                   once

Colours are "#rrggbb" or "#rrggbbaa". A pixel belongs to a polygon when its
centre lies inside it (gdal_rasterize's rule without ALL_TOUCHED); colours
replace what is below them, in feature order, without blending. Tiles cut
polygons at zooms above 0, so there the tile edges count as borders too unless
the pieces are dissolved.

Exit status: 0 on success, 1 when the archive, a layer, an attribute or a
colour is wrong or a file cannot be read or written, 2 on malformed arguments;
the reason goes to standard error.
"""

import argparse
import json
import sys

from osgeo import gdal, ogr, osr

gdal.UseExceptions()
# No .aux.xml beside the PNGs.
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")


def parse_colour(text):
    value = text.strip()
    if not value.startswith("#") or len(value) not in (7, 9):
        raise ValueError(f"not a colour: {text!r} (expected #rrggbb or #rrggbbaa)")
    channels = [int(value[i : i + 2], 16) for i in range(1, len(value), 2)]
    if len(channels) == 3:
        channels.append(255)
    return channels


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Rasterise a vector-tile archive's polygons with GDAL.")
    parser.add_argument("archive")
    parser.add_argument("--zoom", type=int, required=True)
    parser.add_argument("--layer", required=True)
    parser.add_argument("--bounds", type=float, nargs=4, required=True, metavar=("MINX", "MINY", "MAXX", "MAXY"))
    parser.add_argument("--size", type=int, nargs=2, required=True, metavar=("WIDTH", "HEIGHT"))
    parser.add_argument("--output", required=True)
    parser.add_argument("--background", default="#00000000")
    parser.add_argument("--color", default="#000000")
    parser.add_argument("--attribute")
    parser.add_argument("--colors")
    parser.add_argument("--mask")
    parser.add_argument("--margin", type=float, default=1.5)
    parser.add_argument("--dissolve")
    parser.add_argument("--points-layer")
    parser.add_argument("--points-radius", type=float)
    parser.add_argument("--geojson")
    parser.add_argument("--points-output")
    args = parser.parse_args(argv)
    if (args.attribute is None) != (args.colors is None):
        parser.error("--attribute and --colors go together")
    if args.points_layer is None and (args.points_radius is not None or args.points_output is not None):
        parser.error("--points-radius and --points-output need --points-layer")
    if args.points_layer is not None and args.points_radius is None and args.points_output is None:
        parser.error("--points-layer needs --points-radius or --points-output")
    if args.mask is not None and args.points_layer is not None and args.points_radius is None:
        parser.error("--points-layer and --points-radius go together")
    if args.size[0] <= 0 or args.size[1] <= 0:
        parser.error("--size must be positive")
    minx, miny, maxx, maxy = args.bounds
    if not minx < maxx or not miny < maxy:
        parser.error("--bounds must have MINX < MAXX and MINY < MAXY")
    if args.margin < 0 or (args.points_radius is not None and args.points_radius < 0):
        parser.error("--margin and --points-radius must not be negative")
    return args


def open_layer(dataset, name):
    layer = dataset.GetLayerByName(name)
    if layer is None:
        names = [dataset.GetLayer(i).GetName() for i in range(dataset.GetLayerCount())]
        raise ValueError(f"no layer {name!r} in the archive (it has {', '.join(names)})")
    return layer


def memory_raster(args, bands):
    width, height = args.size
    minx, miny, maxx, maxy = args.bounds
    raster = gdal.GetDriverByName("MEM").Create("", width, height, bands, gdal.GDT_Byte)
    raster.SetGeoTransform((minx, (maxx - minx) / width, 0.0, maxy, 0.0, -(maxy - miny) / height))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3857)
    raster.SetProjection(srs.ExportToWkt())
    return raster, srs


def burn(raster, srs, geometries, values):
    """Burns the geometries into every band, band k taking values[k]."""
    if not geometries:
        return
    source = ogr.GetDriverByName("Memory").CreateDataSource("")
    layer = source.CreateLayer("burn", srs, ogr.wkbUnknown)
    for geometry in geometries:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
    bands = list(range(1, raster.RasterCount + 1))
    gdal.RasterizeLayer(raster, bands, layer, burn_values=values)


def dissolve(polygons, keys):
    """Unions the polygons by key, in the order each key first appears."""
    groups = {}
    for (geometry, value), key in zip(polygons, keys):
        groups.setdefault(key, (ogr.Geometry(ogr.wkbMultiPolygon), value))
        collection = groups[key][0]
        if ogr.GT_Flatten(geometry.GetGeometryType()) == ogr.wkbPolygon:
            collection.AddGeometry(geometry)
        else:
            for i in range(geometry.GetGeometryCount()):
                collection.AddGeometry(geometry.GetGeometryRef(i))
    return [(collection.UnionCascaded(), value) for collection, value in groups.values()]


def write_png(raster, path):
    gdal.GetDriverByName("PNG").CreateCopy(path, raster)


def colour_image(args, polygons, table, srs_raster):
    raster, srs = srs_raster
    background = parse_colour(args.background)
    for band, value in enumerate(background, start=1):
        raster.GetRasterBand(band).Fill(value)
    fallback = parse_colour(args.color)
    # Runs of equal colour in feature order keep the burn order and need few passes.
    run, run_colour = [], None
    for geometry, value in polygons:
        colour = table.get(value, fallback) if table is not None else fallback
        if colour != run_colour and run:
            burn(raster, srs, run, run_colour)
            run = []
        run_colour = colour
        run.append(geometry)
    burn(raster, srs, run, run_colour)
    write_png(raster, args.output)


def mask_image(args, polygons, points, srs_raster):
    raster, srs = srs_raster
    raster.GetRasterBand(1).Fill(0)
    pixel = (args.bounds[2] - args.bounds[0]) / args.size[0]
    margins = [geometry.Boundary().Buffer(args.margin * pixel, 4) for geometry, _ in polygons]
    burn(raster, srs, margins, [255])
    if points:
        burn(raster, srs, [point.Buffer(args.points_radius * pixel, 8) for point in points], [255])
    write_png(raster, args.mask)


def write_geojson(polygons, srs_raster, path):
    _, srs = srs_raster
    geographic = osr.SpatialReference()
    geographic.ImportFromEPSG(4326)
    geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    transform = osr.CoordinateTransformation(srs, geographic)
    features = []
    for geometry, value in polygons:
        polygon = geometry.Clone()
        polygon.Transform(transform)
        rings = polygon.Boundary()
        for kind, shape in (("polygon", polygon), ("line", rings)):
            features.append(
                {
                    "type": "Feature",
                    "properties": {"kind": kind, "value": value},
                    "geometry": json.loads(shape.ExportToJson()),
                }
            )
    with open(path, "w", encoding="utf-8") as file:
        json.dump({"type": "FeatureCollection", "features": features}, file)


def write_points(args, points):
    pixel_x = (args.bounds[2] - args.bounds[0]) / args.size[0]
    pixel_y = (args.bounds[3] - args.bounds[1]) / args.size[1]
    seen = set()
    with open(args.points_output, "w", encoding="ascii") as out:
        for geometry in points:
            for i in range(max(geometry.GetGeometryCount(), 1)):
                part = geometry.GetGeometryRef(i) if geometry.GetGeometryCount() else geometry
                x = (part.GetX() - args.bounds[0]) / pixel_x
                y = (args.bounds[3] - part.GetY()) / pixel_y
                key = (round(x, 3), round(y, 3))
                if key in seen:
                    continue
                seen.add(key)
                out.write(f"{x:.4f} {y:.4f}\n")


def main(argv):
    args = parse_arguments(argv)
    try:
        table = None
        if args.colors is not None:
            entries = json.loads(args.colors)
            if not isinstance(entries, dict):
                raise ValueError("--colors must be a JSON object of value to colour")
            table = {key: parse_colour(value) for key, value in entries.items()}
        parse_colour(args.background)
        parse_colour(args.color)

        dataset = gdal.OpenEx(args.archive, gdal.OF_VECTOR, open_options=[f"ZOOM_LEVEL={args.zoom}"])
        layer = open_layer(dataset, args.layer)
        for name in (args.attribute, args.dissolve):
            if name is not None and layer.GetLayerDefn().GetFieldIndex(name) < 0:
                raise ValueError(f"layer {args.layer!r} has no attribute {name!r}")
        polygons = []
        keys = []
        for feature in layer:
            geometry = feature.GetGeometryRef()
            if geometry is None or ogr.GT_Flatten(geometry.GetGeometryType()) not in (
                ogr.wkbPolygon,
                ogr.wkbMultiPolygon,
            ):
                continue
            value = feature.GetField(args.attribute) if args.attribute is not None else None
            polygons.append((geometry.Clone(), value))
            keys.append(feature.GetField(args.dissolve) if args.dissolve is not None else len(keys))
        if args.dissolve is not None:
            polygons = dissolve(polygons, keys)
        points = []
        if args.points_layer is not None:
            for feature in open_layer(dataset, args.points_layer):
                geometry = feature.GetGeometryRef()
                if geometry is not None:
                    points.append(geometry.Clone())

        colour_image(args, polygons, table, memory_raster(args, 4))
        if args.geojson is not None:
            write_geojson(polygons, memory_raster(args, 1), args.geojson)
        if args.points_output is not None:
            write_points(args, points)
        if args.mask is not None:
            mask_image(args, polygons, points, memory_raster(args, 1))
    except (RuntimeError, ValueError, OSError) as error:
        print(f"gdal_reference.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
