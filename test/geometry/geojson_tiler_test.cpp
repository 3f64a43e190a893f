/*
 * Builds tilers from longitude and latitude features and checks the integer geometry that getTile
 * returns. Input is projected to a unit square with y growing downward, copied across the
 * antimeridian, clipped to each tile plus its buffer, simplified to the zoom's tolerance and
 * rounded to a grid of 8192 units. Tables of worked coordinates hold the expected results. One
 * test compares a tiler set to cut its tiles in advance with one that cuts on request, and with
 * the steps of the pipeline called by hand.
 */
#include <vlr/geometry/geojson_tiler.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/tiling_steps.hpp>
#include <vlr/geometry/unit_projection.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace vlr;

namespace {

using TilePoint = Point<std::int16_t>;

GeoJSONFeature feature(Geometry geometry, PropertyMap properties = {}, FeatureIdentifier id = NullValue{}) {
    return {std::move(geometry), std::move(properties), std::move(id)};
}

// Starts at the south-west corner and runs counter-clockwise with north up; the last point repeats
// the first.
LinearRing<double> box(double west, double south, double east, double north) {
    return {{west, south}, {east, south}, {east, north}, {west, north}, {west, south}};
}

LinearRing<double> reversed(LinearRing<double> ring) {
    std::reverse(ring.begin(), ring.end());
    return ring;
}

// Every point of every feature, as the tile holds them.
std::vector<TilePoint> allPoints(const TileFeatures& features) {
    std::vector<TilePoint> points;
    for (const auto& f : features) {
        if (const auto* p = f.geometry.getIf<Point<std::int16_t>>()) {
            points.push_back(*p);
        } else if (const auto* m = f.geometry.getIf<MultiPoint<std::int16_t>>()) {
            points.insert(points.end(), m->begin(), m->end());
        }
    }
    return points;
}

// A latitude whose projection lies the given number of z0 tile units north
// of the equator's.
double latitudeAbove(double units) {
    // 0.5 is the equator in the unit square and y grows downward, so going north subtracts; a zoom
    // 0 tile spans the square in 8192 units.
    return tiling::unprojectY(0.5 - units / 8192);
}

} // namespace

TEST(GeoJSONTiler, PlacesPointsAndWrapsThemAcrossTheAntimeridian) {
    struct Row {
        Point<double> position;
        std::uint8_t z;
        std::uint32_t x;
        std::uint32_t y;
        std::vector<TilePoint> expected;
    };
    // Longitude 179 at zoom 0 gives 359 / 360 * 8192 = 8169.2, rounded to 8169, and its copy one
    // world to the left is -22.8, rounded to -23. In the last row x is 12288 in a tile 8192 wide,
    // too far past the edge for the buffer.
    const std::vector<Row> rows = {
        {{-90, 45}, 1, 0, 0, {{4096, 5894}}},
        {{0, 0}, 0, 0, 0, {{4096, 4096}}},
        // Within the buffer of the antimeridian: shown again on the far side.
        {{179, 0}, 0, 0, 0, {{8169, 4096}, {-23, 4096}}},
        {{179, 0}, 1, 1, 1, {{8146, 0}}},
        {{179, 0}, 1, 0, 1, {{-46, 0}}},
        {{-179, 0}, 1, 1, 1, {{8238, 0}}},
        // Past 180 the longitude lies on the next world copy, wrapped back.
        {{181, 0}, 1, 0, 1, {{46, 0}}},
        {{90, 45}, 1, 0, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.position.x) + " " + std::to_string(row.z) + "/" +
                     std::to_string(row.x) + "/" + std::to_string(row.y));
        GeoJSONTiler tiler({feature(row.position)});
        EXPECT_EQ(allPoints(tiler.getTile(row.z, row.x, row.y)), row.expected);
    }
}

TEST(GeoJSONTiler, CutsALineAcrossTheAntimeridianIntoBothEdgeTiles) {
    GeoJSONTiler tiler(
        {feature(LineString<double>{{170, 10}, {190, 10}}, {{"name", std::string("dateline")}}, 7)});
    struct Row {
        std::uint32_t x;
        LineString<std::int16_t> expected;
    };
    // At zoom 1 the world is 16384 units wide, so longitude 170 lies at 15929 and 190 at 16839.
    // Tile 1 takes off 8192; tile 0 takes off a whole world, which gives -455 and 455. Both ends
    // lie within the buffer, so neither piece is cut.
    const std::vector<Row> rows = {
        {1, {{7737, 7735}, {8647, 7735}}},
        {0, {{-455, 7735}, {455, 7735}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        const auto& features = tiler.getTile(1, row.x, 0);
        ASSERT_EQ(features.size(), 1u);
        EXPECT_EQ(features[0].geometry, TileGeometry(row.expected));
        EXPECT_EQ(features[0].properties, (PropertyMap{{"name", std::string("dateline")}}));
        EXPECT_EQ(features[0].id, FeatureIdentifier(std::int64_t(7)));
    }
}

TEST(GeoJSONTiler, ClipsToTheTileAndItsBuffer) {
    // Tile 2/1/1 spans longitudes -90 to 0 above the equator; its buffer of a
    // quarter tile reaches from -112.5 to 22.5 and down to y 10240.
    struct Row {
        std::string name;
        Geometry geometry;
        std::uint16_t buffer;
        TileGeometry expected;
    };
    // In the third row -90 is x = 0 and -10 is 80 / 90 * 8192 = 7281.8, while the collinear vertex
    // at -45 is simplified away. The equator is y 8192, this tile's bottom edge, so a line on it
    // shows only with a buffer. The point at longitude 40 has x 130 / 90 * 8192 = 11833, past the
    // buffer's end at 10240.
    const std::vector<Row> rows = {
        {"line", LineString<double>{{-170, 0}, {170, 0}}, 2048,
         LineString<std::int16_t>{{-2048, 8192}, {10240, 8192}}},
        {"line without buffer", LineString<double>{{-170, 10}, {170, 10}}, 0,
         LineString<std::int16_t>{{0, 7277}, {8192, 7277}}},
        // The vertex on the edge is of no importance to the whole line, but
        // it is where this piece starts.
        {"line starting on the edge", LineString<double>{{-170, 10}, {-90, 10}, {-45, 10}, {-10, 10}}, 0,
         LineString<std::int16_t>{{0, 7277}, {7282, 7277}}},
        // Tiles own their top and left edges.
        {"line along the bottom edge without buffer", LineString<double>{{-170, 0}, {170, 0}}, 0,
         EmptyGeometry{}},
        {"line leaving and coming back", LineString<double>{{-45, 0}, {45, 0}, {45, -5}, {-45, -5}}, 2048,
         MultiLineString<std::int16_t>{{{4096, 8192}, {10240, 8192}}, {{10240, 8648}, {4096, 8648}}}},
        {"polygon", Polygon<double>{box(-170, -60, 170, 0.0)}, 2048,
         Polygon<std::int16_t>{
             {{10240, 8192}, {10240, 10240}, {-2048, 10240}, {-2048, 8192}, {10240, 8192}}}},
        {"point outside the buffer", Point<double>{40, 10}, 2048, EmptyGeometry{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GeoJSONTilerOptions options;
        options.buffer = row.buffer;
        GeoJSONTiler tiler({feature(row.geometry)}, options);
        const auto& features = tiler.getTile(2, 1, 1);
        // EmptyGeometry in a row means that the tile holds no feature at all, not a feature with
        // empty geometry.
        if (row.expected.is<EmptyGeometry>()) {
            EXPECT_TRUE(features.empty());
            continue;
        }
        ASSERT_EQ(features.size(), 1u);
        EXPECT_EQ(features[0].geometry, row.expected);
    }
}

TEST(GeoJSONTiler, SimplifiesOnlyBelowTheToleranceAndNotAtMaxZoom) {
    // The middle vertex stands off the chord by the given z0 tile units; the
    // tolerance is 6 units at every zoom, so twice that counts at zoom 1.
    struct Row {
        double offset;
        std::uint8_t z;
        std::size_t expectedPoints;
    };
    // An offset of 2.9 counts as 5.8 at zoom 1 and is dropped, 3.1 as 6.2 and is kept. At zoom 2,
    // 0.1 is 0.4 and goes; at zoom 3 even a vertex exactly on the chord stays.
    const std::vector<Row> rows = {
        {5.9, 0, 2},
        {6.1, 0, 3},
        {2.9, 1, 2},
        {3.1, 1, 3},
        // Zoom 3 is the maximum zoom: nothing is dropped there.
        {0.1, 2, 2},
        {0.1, 3, 3},
        {0, 3, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.offset) + " at " + std::to_string(row.z));
        GeoJSONTilerOptions options;
        options.maxZoom = 3;
        const double lat = latitudeAbove(row.offset);
        GeoJSONTiler tiler({feature(LineString<double>{{-0.5, 0}, {0, lat}, {0.5, 0}})}, options);
        // Column 2^z / 2 begins at longitude 0 above zoom 0, and the row north of the equator is
        // one less. The line starts west of that column, but by about 91 units at most, well
        // inside the buffer, so clipping does not change its points.
        const std::uint32_t tile = (1u << row.z) / 2;
        const auto& features = tiler.getTile(row.z, tile, tile - (row.z > 0 ? 1 : 0));
        ASSERT_EQ(features.size(), 1u);
        EXPECT_EQ(features[0].geometry.get<LineString<std::int16_t>>().size(), row.expectedPoints);
    }
}

namespace {

// The position the given z0 tile units east and north of the world's centre.
Point<double> offCentre(double east, double north) {
    return {east * 360.0 / 8192, latitudeAbove(north)};
}

} // namespace

TEST(GeoJSONTiler, KeepsAVertexOfItsOwnImportanceWhereTheVertexItWasFoundUnderIsDropped) {
    // Deliberately so: the importance of a vertex is its own distance from the chord of its
    // section, not capped at that of the vertex that split the line before it. The second vertex
    // stands 1 unit off the whole line but 40 units off the chord to the third, which stands only
    // 4 units off the whole line; the tolerance is 6 units at zoom 0 and 3 at zoom 1.
    const LineString<double> line{offCentre(0, 0), offCentre(90, 1), offCentre(50, 4), offCentre(100, 0)};
    GeoJSONTiler tiler({feature(line)});
    struct Row {
        std::uint8_t z;
        std::uint32_t x;
        LineString<std::int16_t> expected;
    };
    // At zoom 0 the third vertex, 4 units off, falls below the tolerance while the second stays.
    // At zoom 1 both stay, with offsets doubled: 90 east and 1 north become 180 and 8192 - 2 =
    // 8190.
    const std::vector<Row> rows = {
        {0, 0, {{4096, 4096}, {4186, 4095}, {4196, 4096}}},
        {1, 1, {{0, 8192}, {180, 8190}, {100, 8184}, {200, 8192}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.z));
        const auto& features = tiler.getTile(row.z, row.x, 0);
        ASSERT_EQ(features.size(), 1u);
        EXPECT_EQ(features[0].geometry, TileGeometry(row.expected));
    }
}

TEST(GeoJSONTiler, KeepsARingThatSimplificationLeavesWithoutAreaForTheRepairToDrop) {
    // Deliberately so: a ring left with fewer than four points is handed on as it is. This one is
    // 100 units long and 2 wide: zoom 0 keeps only its start and far corner, zoom 2 all of it.
    const LinearRing<double> ring{offCentre(100, 100), offCentre(200, 100), offCentre(200, 102),
                                  offCentre(100, 102), offCentre(100, 100)};
    GeoJSONTiler tiler({feature(Polygon<double>{ring})});
    struct Row {
        std::uint8_t z;
        std::uint32_t x;
        std::uint32_t y;
        std::size_t points;
        bool repairKeepsIt;
    };
    // The ring's width is 2 tile units at zoom 0, 4 at zoom 1 and 8 at zoom 2, so only the last
    // passes the tolerance of 6. Three points are the start, the far corner and the start again.
    const std::vector<Row> rows = {
        {0, 0, 0, 3, false},
        {1, 1, 0, 3, false},
        {2, 2, 1, 5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.z));
        const auto& features = tiler.getTile(row.z, row.x, row.y);
        ASSERT_EQ(features.size(), 1u);
        const auto& polygon = features[0].geometry.get<Polygon<std::int16_t>>();
        ASSERT_EQ(polygon.size(), 1u);
        EXPECT_EQ(polygon[0].size(), row.points);
        EXPECT_EQ(polygon[0].front(), polygon[0].back());
        // Copies the tile's ring into the form the repair takes; an empty result means it dropped
        // the ring.
        GeometryCollection rings(1);
        for (const auto& p : polygon[0]) {
            rings[0].emplace_back(p.x, p.y);
        }
        EXPECT_EQ(normalizePolygonRings(rings).empty(), !row.repairKeepsIt);
    }
}

TEST(GeoJSONTiler, LineMetricsGiveEachPieceItsPlaceAlongItsOwnLine) {
    GeoJSONTilerOptions options;
    options.lineMetrics = true;
    const GeoJSONFeature line = feature(MultiLineString<double>{{{-80, 0}, {80, 0}}, {{-80, 10}, {-10, 10}}},
                                        {{"kind", std::string("river")}});
    GeoJSONTiler tiler({line}, options);

    struct Row {
        std::uint8_t z;
        std::uint32_t x;
        std::uint32_t y;
        std::vector<std::pair<double, double>> expected;
    };
    // The first line covers 160 degrees and tile 2/1/1 reaches to 22.5 with its buffer, so its
    // piece ends at (22.5 + 80) / 160 = 0.640625. Tile 2/2/1 begins at -22.5, which is 57.5 / 160
    // = 0.359375 along the first line and 57.5 / 70 = 0.8214 along the second.
    const std::vector<Row> rows = {
        {0, 0, 0, {{0, 1}, {0, 1}}},
        // Cut to the buffer of 2/1/1, which holds all of the second line.
        {2, 1, 1, {{0, 0.640625}, {0, 1}}},
        {2, 2, 1, {{0.359375, 1}, {0.8214285714285714, 1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.z) + "/" + std::to_string(row.x));
        const auto& features = tiler.getTile(row.z, row.x, row.y);
        // Each line of the MultiLineString becomes a feature of its own, since one pair of clip
        // values cannot describe two lines.
        ASSERT_EQ(features.size(), row.expected.size());
        for (std::size_t i = 0; i < features.size(); ++i) {
            EXPECT_TRUE(features[i].geometry.is<LineString<std::int16_t>>());
            const auto& p = features[i].properties;
            EXPECT_EQ(p.at("kind"), Value(std::string("river")));
            EXPECT_NEAR(p.at("caskel_clip_start").get<double>(), row.expected[i].first, 1e-9);
            EXPECT_NEAR(p.at("caskel_clip_end").get<double>(), row.expected[i].second, 1e-9);
        }
    }

    GeoJSONTiler plain({line});
    const auto& features = plain.getTile(0, 0, 0);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_TRUE(features[0].geometry.is<MultiLineString<std::int16_t>>());
    EXPECT_EQ(features[0].properties.count("caskel_clip_start"), 0u);
}

TEST(GeoJSONTiler, WindsOuterRingsClockwiseAndHolesTheOtherWay) {
    const auto outer = box(-40, -40, 40, 40);
    const auto hole = box(-10, -10, 10, 10);
    struct Row {
        std::string name;
        Polygon<double> polygon;
    };
    // A ring's place in the list decides its role, not its winding: in the last row both wind
    // alike and the second must still come out as a hole.
    const std::vector<Row> rows = {
        {"as written", {outer, reversed(hole)}},
        {"reversed", {reversed(outer), hole}},
        {"both alike", {outer, hole}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GeoJSONTiler tiler({feature(row.polygon)});
        for (std::uint8_t z = 0; z <= 2; ++z) {
            // The tile just south-east of the centre, or the whole world at zoom 0. Both boxes
            // cross the centre, so it holds a part of each ring at every zoom tried.
            const std::uint32_t tile = (1u << z) / 2;
            const auto& features = tiler.getTile(z, tile, tile);
            ASSERT_EQ(features.size(), 1u);
            const auto& polygon = features[0].geometry.get<Polygon<std::int16_t>>();
            ASSERT_EQ(polygon.size(), 2u);
            EXPECT_GT(ringSignedArea(polygon[0]), 0);
            EXPECT_LT(ringSignedArea(polygon[1]), 0);
            for (const auto& ring : polygon) {
                EXPECT_EQ(ring.front(), ring.back());
            }
        }
    }
}

TEST(GeoJSONTiler, AnswersEmptyTilesWithoutThrowing) {
    GeoJSONTilerOptions options;
    options.maxZoom = 4;
    GeoJSONTiler tiler({feature(Point<double>{10, 10})}, options);
    struct Row {
        std::string name;
        std::uint8_t z;
        std::uint32_t x;
        std::uint32_t y;
    };
    // 5/16/15 covers the point at (10, 10), so only the maximum zoom of 4 makes it empty. Zoom 40
    // is wider than a 32-bit shift, so the zoom has to be tested before any such shift by it. Zoom
    // 1 has columns 0 and 1, so 2 is outside.
    const std::vector<Row> rows = {
        {"above the maximum zoom", 5, 16, 15}, {"far above", 40, 0, 0},
        {"off the pyramid", 1, 2, 0},          {"nothing there", 2, 0, 0},
        {"below an empty tile", 4, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(tiler.getTile(row.z, row.x, row.y).empty());
    }
    EXPECT_EQ(tiler.getTile(4, 8, 7).size(), 1u);

    GeoJSONTiler none(FeatureCollection{});
    EXPECT_TRUE(none.getTile(0, 0, 0).empty());
    EXPECT_TRUE(none.getTile(3, 1, 1).empty());
}

TEST(GeoJSONTiler, CutsDeepTilesOnDemandAsTheIndexWouldHave) {
    FeatureCollection features;
    for (int i = 0; i < 12; ++i) {
        const double lon = -150 + i * 25.3;
        const double lat = -60 + i * 10.1;
        features.push_back(feature(
            Polygon<double>{box(lon, lat, lon + 20, lat + 8), box(lon + 5, lat + 2, lon + 9, lat + 4)},
            {{"i", std::int64_t(i)}}, std::uint64_t(i)));
        features.push_back(feature(LineString<double>{{lon, lat}, {lon + 30, lat + 5}, {lon + 10, lat - 7}}));
        features.push_back(feature(MultiPoint<double>{{lon, lat}, {lon + 1, lat + 1}}));
        // Many vertices of low importance, starting outside most tiles.
        LinearRing<double> circle;
        // 200 steps of 0.0314159 make 6.28318, one full turn, so the last vertex stops one step
        // short and the input ring is open. The tiles' rings must be closed all the same, as
        // checked below.
        for (int v = 0; v < 200; ++v) {
            const double angle = 0.0314159 * v + i;
            circle.push_back({lon + 9 * std::cos(angle), lat + 7 * std::sin(angle)});
        }
        features.push_back(feature(Polygon<double>{circle}));
    }
    // Both tilers share a maximum zoom and differ in how deep they cut at the start: to zoom 6
    // with a point limit of 0, or to zoom 0, which leaves a single cut tile.
    GeoJSONTilerOptions eager;
    eager.maxZoom = 6;
    eager.indexMaxZoom = 6;
    eager.indexMaxPoints = 0;
    GeoJSONTilerOptions lazy = eager;
    lazy.indexMaxZoom = 0;
    GeoJSONTiler indexed(features, eager);
    GeoJSONTiler onDemand(features, lazy);
    const std::size_t cutAtStart = onDemand.cutTileCount();
    EXPECT_EQ(cutAtStart, 1u);

    // The tolerance of zoom 6, the deepest used: 6 of 8192 units in a tile that is 1/64 of the
    // world wide.
    const auto converted = tiling::convert(features, 6.0 / 8192 / 64, false);
    const auto wrapped = tiling::wrap(converted, 0.25, false);
    for (std::uint8_t z = 0; z <= 6; z += 2) {
        const std::uint32_t n = 1u << z;
        // Deepest first, so that parents are cut while children are missing.
        for (std::uint32_t y = n; y-- > 0;) {
            for (std::uint32_t x = 0; x < n; ++x) {
                SCOPED_TRACE(std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y));
                const auto& expected = indexed.getTile(z, x, y);
                EXPECT_EQ(onDemand.getTile(z, x, y), expected);
                for (const auto& f : expected) {
                    if (const auto* polygon = f.geometry.getIf<Polygon<std::int16_t>>()) {
                        for (const auto& ring : *polygon) {
                            ASSERT_GE(ring.size(), 4u);
                            EXPECT_EQ(ring.front(), ring.back());
                        }
                    }
                }

                // The same tile cut alone, as a custom geometry tile does.
                const double b = 0.25;
                // Clips columns first and rows second, each widened by a quarter tile: for z = 2
                // and x = 1 the bounds are 0.75 / 4 = 0.1875 and 2.25 / 4 = 0.5625.
                const auto columns =
                    tiling::clip(wrapped, (x - b) / n, (x + 1 + b) / n, tiling::Axis::X, -1, 2, false);
                const auto cell =
                    tiling::clip(columns, (y - b) / n, (y + 1 + b) / n, tiling::Axis::Y, -1, 2, false);
                // Zero at the maximum zoom, so that no vertex is dropped there; elsewhere six tile
                // units.
                const double tolerance = z == 6 ? 0 : 6.0 / 8192 / n;
                const auto single = tiling::buildTile(cell, z, x, y, 8192, tolerance, false);
                ASSERT_EQ(single.size(), expected.size());
                for (std::size_t i = 0; i < single.size(); ++i) {
                    EXPECT_EQ(single[i].geometry.index(), expected[i].geometry.index());
                    EXPECT_EQ(single[i].id, expected[i].id);
                }
            }
        }
    }
    // Growth shows that the equal results came from tiles cut on request.
    EXPECT_GT(onDemand.cutTileCount(), cutAtStart);
}

TEST(GeoJSONTiler, FlattensGeometryCollectionsOfAnyDepth) {
    Geometry nested = Point<double>{1, 1};
    // Each round wraps what was there before and adds one line, so a point and 1000 lines remain:
    // 1001 features. The innermost point comes first because the nested group is the first member
    // at each level.
    for (int i = 0; i < 1000; ++i) {
        nested = GeometryGroup{std::move(nested), LineString<double>{{0, 0}, {2, 2}}};
    }
    GeoJSONTiler tiler({feature(std::move(nested), {{"deep", true}})});
    const auto& features = tiler.getTile(0, 0, 0);
    ASSERT_EQ(features.size(), 1001u);
    EXPECT_TRUE(features[0].geometry.is<Point<std::int16_t>>());
    // The property sits on the outermost feature and must reach the part nested 1000 levels below.
    EXPECT_EQ(features[0].properties.at("deep"), Value(true));
}
