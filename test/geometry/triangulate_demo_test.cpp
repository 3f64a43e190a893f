/*
 * Triangulates real map data and has a separate script judge the result. Each tile blob is read
 * from SQLite, decompressed and decoded, and the polygons of its countries layer are triangulated
 * and written as one line of JSON each. Index bounds and winding are tested along the way, and the
 * collected lines go to the Python script only after the whole archive has been read.
 */
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/triangulate.hpp>
#include <vlr/tile/vector_tile_data.hpp>
#include <vlr/util/compression.hpp>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <string>

using namespace vlr;

namespace {

std::string json(const GeometryCoordinate& p) {
    return "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "]";
}

} // namespace

// Every country polygon of every tile of the demo archive, as the fill bucket
// will see it: grouped, capped at 500 holes, triangulated. shapely checks that
// the triangles cover each polygon.
TEST(TriangulateDemo, CoversEveryCountryOfEveryTile) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "triangulate-demo");
    db.setDatabaseName(
        QString::fromStdString(vlr::test::fixturePath("../../demo/data/natural-earth.mbtiles")));
    // Must be set before open() to take effect. Read-only mode also makes a missing archive fail
    // to open instead of creating an empty one.
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    ASSERT_TRUE(db.open());
    std::string lines;
    std::size_t polygons = 0;
    std::size_t tiles = 0;
    {
        // The query lives in its own block so that it is destroyed before the connection is
        // closed.
        QSqlQuery query("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", db);
        ASSERT_TRUE(query.exec());
        while (query.next()) {
            ++tiles;
            const QByteArray blob = query.value(3).toByteArray();
            const std::string tileName = query.value(0).toString().toStdString() + "/" +
                                         query.value(1).toString().toStdString() + "/" +
                                         query.value(2).toString().toStdString();
            VectorTileData data(std::make_shared<const std::string>(
                util::decompress(std::string(blob.data(), blob.size()), 47)));
            const auto layer = data.getLayer("countries");
            // Such a tile still counts in tiles, but adds no polygons.
            if (!layer) {
                continue;
            }
            for (std::size_t i = 0; i < layer->featureCount(); ++i) {
                const auto feature = layer->getFeature(i);
                // Taken by value because keepLargestHoles changes the polygon in place. That has
                // to come before the triangulation, as the indices count the points of the reduced
                // polygon.
                for (auto polygon : groupRingsIntoPolygons(feature->getGeometries())) {
                    keepLargestHoles(polygon, 500);
                    const auto indices = triangulatePolygon(polygon);
                    // Joins the rings in order to match the indices: after an outer ring of 5
                    // points, the first hole's first point is index 5.
                    std::vector<GeometryCoordinate> points;
                    for (const auto& ring : polygon) {
                        points.insert(points.end(), ring.begin(), ring.end());
                    }
                    std::string triangles;
                    for (std::size_t t = 0; t < indices.size(); t += 3) {
                        ASSERT_LT(indices[t + 2], points.size());
                        const GeometryCoordinates triangle = {points[indices[t]], points[indices[t + 1]],
                                                              points[indices[t + 2]]};
                        // Zero area is accepted, so only a triangle turning the other way stops
                        // the test.
                        ASSERT_GE(ringSignedArea(triangle), 0) << tileName;
                        // The separator comes before each item but the first. The std::string
                        // wrapper is needed because two character pointers cannot be added.
                        triangles += std::string(triangles.empty() ? "" : ",") + "[" + json(triangle[0]) +
                                     "," + json(triangle[1]) + "," + json(triangle[2]) + "]";
                    }
                    std::string rings;
                    for (const auto& ring : polygon) {
                        std::string r;
                        for (const auto& p : ring) {
                            r += (r.empty() ? "" : ",") + json(p);
                        }
                        rings += std::string(rings.empty() ? "" : ",") + "[" + r + "]";
                    }
                    lines += R"({"tile":")" + tileName + R"(","rings":[)" + rings + R"(],"triangles":[)" +
                             triangles + "]}\n";
                    ++polygons;
                }
            }
        }
    }
    db.close();
    // These floors keep the test from passing on an archive that yields few or no polygons.
    EXPECT_GT(tiles, 800u);
    EXPECT_GT(polygons, 1000u);

    const auto check = vlr::test::ChildProcess::run(
        {"/usr/bin/python3", vlr::test::fixturePath("geometry/check_coverage.py")}, lines,
        std::chrono::minutes(4));
    EXPECT_EQ(check.exitCode, 0) << check.output << check.error;
}
