/*
 * Builds clusterers from small sets of points and checks what they answer for tiles and for
 * cluster ids. A test places its points by degrees, hands them with any options to the constructor
 * and reads tiles, mostly through tileAt; cluster ids found there lead on to getChildren,
 * getLeaves and getClusterExpansionZoom. Expected positions rest on a tile 8192 units wide and a
 * cluster radius of 800 units. Only the captured log lines are state outside the tests.
 */
#include <vlr/geometry/point_cluster.hpp>
#include <vlr/geometry/unit_projection.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

GeoJSONFeature point(double lon, double lat, PropertyMap properties = {},
                     FeatureIdentifier id = NullValue{}) {
    return {Point<double>{lon, lat}, std::move(properties), std::move(id)};
}

struct TileOf {
    std::uint32_t x;
    std::uint32_t y;
};

// The projections give a fraction of the world's width and height, so scaling by 2^z and cutting
// off the decimals names the tile. Longitude 10 is 190 / 360 = 0.528 of the way across, which at
// zoom 5 gives 16.9 and so column 16. Longitude 180 would give 2^z, one past the last column.
TileOf tileOf(double lon, double lat, int z) {
    const double n = std::ldexp(1.0, z);
    return {std::uint32_t(tiling::projectX(lon) * n), std::uint32_t(tiling::projectY(lat) * n)};
}

TileFeatures tileAt(const PointClusterer& clusterer, double lon, double lat, int z) {
    const auto tile = tileOf(lon, lat, z);
    return clusterer.getTile(std::uint8_t(z), tile.x, tile.y);
}

std::uint32_t clusterIdOf(const TileFeature& feature) {
    return std::uint32_t(feature.properties.at("cluster_id").get<std::uint64_t>());
}

// A Qt message handler is a plain function pointer that cannot capture, so its lines go to
// namespace state. The mutex guards them because Qt calls the handler on whichever thread logs.
std::mutex logMutex;
std::vector<std::string> logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(logMutex);
    logLines.push_back(text.toStdString());
}

} // namespace

TEST(PointClusterer, TwoClosePointsClusterUntilTheirExpansionZoom) {
    // 0.01 degrees apart: within the radius of 800 units up to zoom 11.
    const PointClusterer clusterer({point(10, 20, {{"name", std::string("a")}}, std::uint64_t(1)),
                                    point(10.01, 20, {{"name", std::string("b")}}, std::uint64_t(2))});
    const auto clustered = tileAt(clusterer, 10, 20, 5);
    ASSERT_EQ(clustered.size(), 1u);
    const auto& cluster = clustered[0];
    const std::uint32_t id = clusterIdOf(cluster);
    EXPECT_EQ(cluster.properties.at("cluster"), Value(true));
    EXPECT_EQ(cluster.properties.at("point_count"), Value(std::uint64_t(2)));
    EXPECT_EQ(cluster.properties.at("point_count_abbreviated"), Value(std::string("2")));
    EXPECT_EQ(cluster.properties.count("name"), 0u);
    EXPECT_EQ(cluster.id, FeatureIdentifier(std::uint64_t(id)));

    // At zoom z the points lie 0.01 / 360 * 8192 * 2^z units apart: 466 at zoom 11, inside the
    // radius, and 932 at zoom 12, outside it. The expansion zoom is the first at which the cluster
    // falls apart, so the tile one zoom lower still shows a single feature.
    const std::uint8_t expansion = clusterer.getClusterExpansionZoom(id);
    EXPECT_EQ(expansion, 12);
    EXPECT_EQ(tileAt(clusterer, 10, 20, expansion - 1).size(), 1u);
    const auto split = tileAt(clusterer, 10, 20, expansion);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].id, FeatureIdentifier(std::uint64_t(1)));
    EXPECT_EQ(split[1].properties.at("name"), Value(std::string("b")));

    const auto children = clusterer.getChildren(id);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].geometry, Geometry(Point<double>{10, 20}));
    EXPECT_EQ(children[1].id, FeatureIdentifier(std::uint64_t(2)));
}

TEST(PointClusterer, ShowsTheOriginalPointsAboveTheMaximumZoom) {
    PointClusterOptions options;
    options.maxZoom = 5;
    const PointClusterer clusterer({point(10, 20, {{"name", std::string("a")}}, std::string("first")),
                                    point(10.01, 20, {}, std::string("second"))},
                                   options);
    EXPECT_EQ(tileAt(clusterer, 10, 20, 5).size(), 1u);
    // By distance alone the points would stay together up to zoom 11, so at 6 and 9 only maxZoom
    // can have parted them.
    for (int z : {6, 9, 12}) {
        SCOPED_TRACE(z);
        const auto features = tileAt(clusterer, 10, 20, z);
        ASSERT_EQ(features.size(), 2u);
        EXPECT_EQ(features[0].id, FeatureIdentifier(std::string("first")));
        EXPECT_EQ(features[0].properties, (PropertyMap{{"name", std::string("a")}}));
        EXPECT_EQ(features[1].id, FeatureIdentifier(std::string("second")));
    }
}

TEST(PointClusterer, PagesThroughTheLeavesWithLimitAndOffset) {
    FeatureCollection points;
    for (int i = 0; i < 7; ++i) {
        points.push_back(point(30 + i * 0.003 * (i % 3), 40 + i * 0.002, {}, std::uint64_t(i)));
    }
    const PointClusterer clusterer(points);
    const auto top = tileAt(clusterer, 30, 40, 0);
    ASSERT_EQ(top.size(), 1u);
    const std::uint32_t id = clusterIdOf(top[0]);

    const auto all = clusterer.getLeaves(id, 100, 0);
    ASSERT_EQ(all.size(), 7u);
    std::vector<bool> seen(7, false);
    for (const auto& leaf : all) {
        // Ids equal the input index. With seven leaves in all, seven marks mean that none is
        // missing and none comes twice.
        seen[std::get<std::uint64_t>(leaf.id)] = true;
    }
    EXPECT_EQ(seen, std::vector<bool>(7, true));
    EXPECT_EQ(clusterer.getLeaves(id), all);

    struct Row {
        std::uint32_t limit;
        std::uint32_t offset;
        std::size_t first;
        std::size_t count;
    };
    // Limit 3 from offset 5 finds just leaves 5 and 6. An offset past the end gives an empty page,
    // written as first 7 so that the iterators of the expected slice stay within the full list.
    const std::vector<Row> rows = {
        {2, 0, 0, 2}, {2, 2, 2, 2}, {3, 5, 5, 2}, {10, 6, 6, 1}, {10, 7, 7, 0}, {10, 100, 7, 0}, {0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.limit) + " from " + std::to_string(row.offset));
        const auto page = clusterer.getLeaves(id, row.limit, row.offset);
        const FeatureCollection expected(all.begin() + std::ptrdiff_t(row.first),
                                         all.begin() + std::ptrdiff_t(row.first + row.count));
        EXPECT_EQ(page, expected);
    }
}

TEST(PointClusterer, MapsEachPointAndReducesMappedOrAccumulatedProperties) {
    bool reduceSawRawProperties = false;
    PointClusterOptions options;
    options.map = [](const PropertyMap& properties) { return PropertyMap{{"sum", properties.at("n")}}; };
    options.reduce = [&](PropertyMap& accumulated, const PropertyMap& member) {
        if (member.count("n") != 0) {
            reduceSawRawProperties = true;
        }
        accumulated["sum"] = accumulated.at("sum").get<double>() + member.at("sum").get<double>();
    };
    FeatureCollection points;
    for (int i = 1; i <= 20; ++i) {
        points.push_back(point(-40 + i * 0.05, 10 + (i % 4) * 0.05, {{"n", double(i)}}));
    }
    const PointClusterer clusterer(points, options);
    // As the zoom grows the tile covers less ground and may miss some points, so the total is
    // compared only when all 20 are present: 1 + 2 + ... + 20 = 210. Lone points keep their
    // original properties and are therefore read by n, not sum.
    for (int z = 0; z <= 12; ++z) {
        SCOPED_TRACE(z);
        // The sums of a zoom's clusters and lone points add up to the total.
        double total = 0;
        std::uint64_t count = 0;
        for (const auto& feature : tileAt(clusterer, -39.5, 10.05, z)) {
            if (feature.properties.count("cluster")) {
                total += feature.properties.at("sum").get<double>();
                count += feature.properties.at("point_count").get<std::uint64_t>();
            } else {
                total += feature.properties.at("n").get<double>();
                ++count;
            }
        }
        if (count == 20) {
            EXPECT_EQ(total, 210);
        }
    }
    const auto top = tileAt(clusterer, -39.5, 10.05, 0);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].properties.at("sum"), Value(210.0));
    EXPECT_FALSE(reduceSawRawProperties);
}

TEST(PointClusterer, ReducesInAFixedOrder) {
    PointClusterOptions options;
    options.map = [](const PropertyMap& properties) { return properties; };
    // Joining strings depends on the order of the operands, unlike a sum, so the result spells out
    // who accumulated whom.
    options.reduce = [](PropertyMap& accumulated, const PropertyMap& member) {
        accumulated["s"] = accumulated.at("s").get<std::string>() + member.at("s").get<std::string>();
    };
    const auto a = point(10, 0, {{"s", std::string("a")}});
    const auto b = point(10.001, 0, {{"s", std::string("b")}});
    const auto c = point(11, 0, {{"s", std::string("c")}});
    struct Row {
        FeatureCollection points;
        std::string expected;
    };
    // The nearer pair clusters first; each cluster accumulates from the
    // member that comes first in the input.
    const std::vector<Row> rows = {
        {{a, b, c}, "abc"},
        {{c, a, b}, "cab"},
        {{b, c, a}, "bac"},
    };
    // For b, c, a: b and a, 0.001 degrees apart, are within the radius up to zoom 15, while c,
    // about a degree away, comes within it only from zoom 5 down. The pair forms first as "ba" and
    // then takes in c, giving "bac" although c stands before a in the input.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        for (int build = 0; build < 2; ++build) {
            const PointClusterer clusterer(row.points, options);
            const auto top = tileAt(clusterer, 10, 0, 0);
            ASSERT_EQ(top.size(), 1u);
            EXPECT_EQ(top[0].properties.at("s"), Value(row.expected));
        }
    }
}

TEST(PointClusterer, RejectsUnknownClusterIds) {
    const PointClusterer clustered({point(0, 0), point(0.001, 0)});
    const PointClusterer lonely({point(0, 0)});
    struct Row {
        const PointClusterer* clusterer;
        std::uint32_t id;
    };
    const std::vector<Row> rows = {
        {&lonely, 0},
        {&clustered, 1u << 20},
        {&clustered, 0xffffffffu},
        {&clustered, 12345},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // The three lookups must fail alike. ADD_FAILURE records a missing exception without
        // leaving the loop, while an exception of another kind, such as std::out_of_range, is not
        // a runtime_error, escapes the catch and fails the test.
        for (int operation = 0; operation < 3; ++operation) {
            try {
                if (operation == 0) {
                    (void)row.clusterer->getChildren(row.id);
                } else if (operation == 1) {
                    (void)row.clusterer->getLeaves(row.id, 10, 0);
                } else {
                    (void)row.clusterer->getClusterExpansionZoom(row.id);
                }
                ADD_FAILURE() << "operation " << operation << " did not throw";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "No cluster with the specified id.");
            }
        }
    }
}

TEST(PointClusterer, SkipsFeaturesThatAreNotPointsWithAWarning) {
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    const PointClusterer clusterer({
        point(5, 5),
        {LineString<double>{{0, 0}, {1, 1}}, {}, {}},
        {Polygon<double>{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {}, {}},
        {MultiPoint<double>{{5, 5}}, {}, {}},
        point(5.001, 5),
    });
    const std::string expected = "Clustering skipped 3 features whose geometry is not a point";
    // Polled by waitFor, so the line may also arrive from another thread after the constructor has
    // returned; the lock keeps the scan apart from captureLog.
    const auto logged = [&] {
        std::lock_guard lock(logMutex);
        for (const auto& line : logLines) {
            if (line.find(expected) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // An EXPECT, unlike an ASSERT, goes on after a failure, so the previous handler is put back in
    // either case. Putting it back before the wait could lose the line.
    EXPECT_TRUE(vlr::test::waitFor(logged));
    qInstallMessageHandler(previous);

    const auto top = clusterer.getTile(0, 0, 0);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].properties.at("point_count"), Value(std::uint64_t(2)));
}

// Longitude -179.9 lies 0.1 / 360 * 16 * 8192 = 36 units inside column 0 of zoom 4, and 179.9 as
// far inside column 15, at 8192 - 36 = 8156. Seen across the edge, they come out at 8192 + 36 =
// 8228 and at -36. A tile's own point is expected ahead of the wrapped one, even in column 0,
// whose own point is second in the input.
TEST(PointClusterer, WrapsTilesAtTheAntimeridian) {
    const PointClusterer clusterer(
        {point(179.9, 0, {}, std::uint64_t(1)), point(-179.9, 0, {}, std::uint64_t(2))});
    struct Row {
        std::uint8_t z;
        std::uint32_t x;
        std::vector<std::int16_t> expectedX;
    };
    // Clusters do not reach across the antimeridian, but the buffer of the
    // radius shows each point beyond the edge of the other's tile.
    const std::vector<Row> rows = {
        {4, 0, {36, -36}},
        {4, 15, {8156, 8228}},
        {4, 7, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.z) + "/" + std::to_string(row.x));
        std::vector<std::int16_t> xs;
        for (const auto& feature : clusterer.getTile(row.z, row.x, (1u << row.z) / 2)) {
            xs.push_back(feature.geometry.get<Point<std::int16_t>>().x);
        }
        EXPECT_EQ(xs, row.expectedX);
    }
    // Zoom 2 has columns 0 to 3. A column or zoom out of range gives an empty tile, not an
    // exception.
    EXPECT_TRUE(clusterer.getTile(2, 4, 0).empty());
    EXPECT_TRUE(clusterer.getTile(40, 0, 0).empty());
}

TEST(PointClusterer, AnswersTilesInInputOrder) {
    // The middle of a tile of zoom 18, which the points do not leave.
    const double n = std::ldexp(1.0, 18);
    // The offsets added below reach at most 0.0001 degrees, against about 0.0007 from the centre
    // to the side of a tile 360 / 2^18 = 0.0014 degrees wide.
    const double lon = tiling::unprojectX((std::floor(tiling::projectX(20) * n) + 0.5) / n);
    const double lat = tiling::unprojectY((std::floor(tiling::projectY(30) * n) + 0.5) / n);
    FeatureCollection points;
    // 101 and 97 are primes, so the pair of remainders repeats only after 9797 steps and no two of
    // the 300 points coincide.
    for (int i = 0; i < 300; ++i) {
        // Scattered, in no spatial order.
        points.push_back(
            point(lon + ((i * 37) % 101) * 1e-6, lat + ((i * 53) % 97) * 1e-6, {}, std::uint64_t(i)));
    }
    const PointClusterer clusterer(points);
    const PointClusterer again(points);
    const auto leaves = tileAt(clusterer, lon, lat, 18);
    // Neighbours are close enough to cluster at this zoom, so 300 separate features show that it
    // lies above the default maximum zoom.
    ASSERT_EQ(leaves.size(), 300u);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_EQ(leaves[i].id, FeatureIdentifier(std::uint64_t(i)));
    }
    for (int z = 0; z <= 18; ++z) {
        EXPECT_EQ(tileAt(clusterer, lon, lat, z), tileAt(again, lon, lat, z));
    }
}

TEST(PointClusterer, AbbreviatesPointCounts) {
    struct Row {
        std::uint64_t count;
        const char* expected;
    };
    // Halves round up.
    const std::vector<Row> rows = {
        {2, "2"},
        {999, "999"},
        {1000, "1.0k"},
        {1049, "1.0k"},
        {1050, "1.1k"},
        {1250, "1.3k"},
        {1349, "1.3k"},
        {9949, "9.9k"},
        {9950, "10.0k"},
        {9999, "10.0k"},
        {10000, "10k"},
        {14499, "14k"},
        {14500, "15k"},
        {15499, "15k"},
        {999499, "999k"},
        {999500, "1000k"},
        {4294967295u, "4294967k"},
    };
    // Up to 999 the count stands as it is, below 10000 it gets one decimal, and from there on
    // whole thousands. The form follows the count before rounding, so 9950 becomes "10.0k" but
    // 10000 becomes "10k", and k stays the largest unit. 1250 tells halves rounded up, 1.3, from
    // halves rounded to even, 1.2.
    for (const auto& row : rows) {
        EXPECT_EQ(PointClusterer::abbreviate(row.count), row.expected) << row.count;
    }
}

TEST(PointClusterer, TilesShareEachClusterAndPointsPropertiesAcrossReads) {
    const PointClusterer clusterer({point(10, 20, {{"name", std::string("a")}}), point(10.01, 20),
                                    point(-60, -30, {{"name", std::string("far")}})});
    const auto first = tileAt(clusterer, 10, 20, 3);
    const auto second = tileAt(clusterer, 10, 20, 3);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(first[0].properties.sharesWith(second[0].properties));
    EXPECT_EQ(first[0].properties, (PropertyMap{{"cluster", true},
                                                {"cluster_id", std::uint64_t(clusterIdOf(first[0]))},
                                                {"point_count", std::uint64_t(2)},
                                                {"point_count_abbreviated", std::string("2")}}));

    const auto lone = tileAt(clusterer, -60, -30, 3);
    const auto again = tileAt(clusterer, -60, -30, 3);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_TRUE(lone[0].properties.sharesWith(again[0].properties));
    EXPECT_EQ(lone[0].properties, (PropertyMap{{"name", std::string("far")}}));
    // The features handed out as GeoJSON carry the same properties.
    const auto leaves = clusterer.getLeaves(clusterIdOf(first[0]));
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].properties, (PropertyMap{{"name", std::string("a")}}));
    EXPECT_TRUE(leaves[1].properties.empty());
}
