/*
 * Checks how GeoJSON becomes tile features, either cut by a tiling index or grouped by a
 * clustering index, and how the options reach both. GeoJSONData::create picks the index from the
 * value and the cluster option. Tiling works through a scheduler and posts its answer back to the
 * asking thread, while clusters are answered before getTile returns, which the cluster tests rely
 * on. Further tests cover cluster details by id, properties aggregated from the members, and the
 * conversion of a value to a feature collection.
 */
#include <vlr/style/conversion/feature_collection.hpp>
#include <vlr/style/sources/geojson_clustering_data.hpp>
#include <vlr/style/sources/geojson_options.hpp>
#include <vlr/style/sources/geojson_tiling_data.hpp>

#include <actor/manual_scheduler.hpp>
#include <style/expression/expression_test_util.hpp>
#include <support/test_support.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vlr;
using namespace vlr::style;

namespace {

GeoJSONFeature point(double lon, double lat, PropertyMap properties = {},
                     FeatureIdentifier id = NullValue{}) {
    return {Point<double>{lon, lat}, std::move(properties), std::move(id)};
}

std::shared_ptr<expression::Expression> expr(const std::string& json) {
    auto parsed = test::parseExpression(json);
    // Text that does not parse gives a null pointer here, and its error message is lost.
    return std::shared_ptr<expression::Expression>(std::move(parsed.expression));
}

std::shared_ptr<const GeoJSONOptions> clustered(GeoJSONOptions::ClusterProperties properties = {}) {
    auto options = std::make_shared<GeoJSONOptions>();
    options->cluster = true;
    options->clusterProperties = std::move(properties);
    return options;
}

// The one cluster of a tile at zoom 0, which holds every point of these tests.
TileFeature onlyCluster(GeoJSONData& data) {
    TileFeatures features;
    // Reads the features right after the call, which works because clustered data answers before
    // getTile returns. With tiling data and a scheduler they would still be empty.
    data.getTile({0, 0, 0}, [&](TileFeatures answer) { features = std::move(answer); });
    EXPECT_EQ(features.size(), 1u);
    // The check above does not stop the test, so an empty tile must not be indexed; the caller's
    // property lookup then throws.
    return features.empty() ? TileFeature{} : features[0];
}

} // namespace

TEST(GeoJSONData, ClustersOnlyANonEmptyCollectionWhenAskedTo) {
    const FeatureCollection points{point(10, 20), point(10.01, 20)};
    struct Case {
        const char* name;
        GeoJSON value;
        bool cluster;
        bool clusters;
    };
    // Both conditions must hold: a collection with at least one feature, and clustering switched
    // on. A lone feature or geometry goes to the tiling index even when clustering is asked for.
    const Case cases[] = {
        {"points", points, true, true},
        {"points, clustering off", points, false, false},
        {"one feature", point(10, 20), true, false},
        {"a geometry", Geometry(Point<double>{10, 20}), true, false},
        {"an empty collection", FeatureCollection{}, true, false},
    };
    for (const auto& c : cases) {
        auto options = std::make_shared<GeoJSONOptions>();
        options->cluster = c.cluster;
        const auto data = GeoJSONData::create(c.value, nullptr, options);
        EXPECT_EQ(dynamic_cast<GeoJSONClusteringData*>(data.get()) != nullptr, c.clusters) << c.name;
        EXPECT_EQ(dynamic_cast<GeoJSONTilingData*>(data.get()) != nullptr, !c.clusters) << c.name;
    }
}

TEST(GeoJSONData, HandsTheIndexesOptionsInTileUnits) {
    const auto tiler = GeoJSONTilingData::tilerOptions(*GeoJSONOptions::defaultOptions());
    // Lengths are scaled by 16 on their way to the index, as the tolerance of 1 that becomes 16
    // further down shows.
    EXPECT_EQ(tiler.tolerance, 6.0);
    EXPECT_EQ(tiler.extent, 8192);
    EXPECT_EQ(tiler.buffer, 2048);
    EXPECT_EQ(tiler.maxZoom, 18);
    EXPECT_EQ(tiler.indexMaxZoom, 5);
    EXPECT_EQ(tiler.indexMaxPoints, 100000u);
    EXPECT_FALSE(tiler.lineMetrics);

    const auto cluster = GeoJSONClusteringData::clusterOptions(GeoJSONOptions::defaultOptions());
    EXPECT_EQ(cluster.minZoom, 0);
    EXPECT_EQ(cluster.maxZoom, 17);
    EXPECT_EQ(cluster.radius, 800);
    EXPECT_EQ(cluster.extent, 8192);
    EXPECT_EQ(cluster.minPoints, 2u);
    EXPECT_FALSE(cluster.map) << "no cluster properties, nothing to aggregate";

    // Values set in code beyond what 16 bits hold after scaling saturate instead of wrapping.
    auto wide = std::make_shared<GeoJSONOptions>();
    wide->buffer = 4096;
    wide->clusterRadius = 60000;
    wide->lineMetrics = true;
    wide->maxzoom = 12;
    wide->tolerance = 1;
    // 4096 * 16 is 65536, one more than 16 bits hold, and would wrap to 0. The cluster radius of
    // 60000 would become 960000 and ends at the same limit.
    EXPECT_EQ(GeoJSONTilingData::tilerOptions(*wide).buffer, 65535);
    EXPECT_EQ(GeoJSONTilingData::tilerOptions(*wide).tolerance, 16.0);
    EXPECT_EQ(GeoJSONTilingData::tilerOptions(*wide).maxZoom, 12);
    EXPECT_TRUE(GeoJSONTilingData::tilerOptions(*wide).lineMetrics);
    EXPECT_EQ(GeoJSONClusteringData::clusterOptions(wide).radius, 65535);
}

TEST(GeoJSONData, TilesAreCutOnTheSchedulerAndAnsweredOnTheAskingThread) {
    auto scheduler = std::make_shared<test::ManualScheduler>();
    const auto data = GeoJSONData::create(point(-90, 45, {{"name", std::string("a")}}, std::uint64_t(7)),
                                          scheduler, GeoJSONOptions::defaultOptions());
    std::optional<TileFeatures> answer;
    std::thread::id answeredOn;
    data->getTile({1, 0, 0}, [&](TileFeatures features) {
        answer = std::move(features);
        answeredOn = std::this_thread::get_id();
    });
    EXPECT_FALSE(answer) << "nothing is cut before the scheduler runs";
    ASSERT_EQ(scheduler->pending(), 1u);

    // A request from a thread that has ended since is dropped.
    std::thread([&] {
        data->getTile({1, 0, 0}, [](TileFeatures) { ADD_FAILURE() << "answered a gone thread"; });
    }).join();
    scheduler->runAll();
    // The cutting is done by now, but the answer still waits for this thread to process what was
    // posted to it, which happens during the wait below.
    EXPECT_FALSE(answer) << "the answer is posted back, not given on the cutting thread";
    ASSERT_TRUE(test::waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    ASSERT_EQ(answer->size(), 1u);
    // Longitude -90 is a quarter of the world, which is half of tile 1/0/0 and so 4096 of 8192.
    // Latitude 45 lies at about 0.3597 of the world from the top, doubled at zoom 1 to 0.7194 of
    // the tile, which rounds to 5894.
    EXPECT_EQ((*answer)[0].geometry, TileGeometry(Point<std::int16_t>{4096, 5894}));
    EXPECT_EQ((*answer)[0].properties.at("name"), Value(std::string("a")));
    EXPECT_EQ((*answer)[0].id, FeatureIdentifier(std::uint64_t(7)));

    // Data without clusters answers questions about them with empty lists and 0, whereas clustered
    // data throws for an id it does not know.
    EXPECT_TRUE(data->getChildren(0).empty());
    EXPECT_TRUE(data->getLeaves(0, 10, 0).empty());
    EXPECT_EQ(data->getClusterExpansionZoom(0), 0);
}

TEST(GeoJSONData, ClusterDetailsAndUnknownIds) {
    // The points are 0.01 degrees apart, about 0.23 units of an 8192-unit tile at zoom 0, far
    // inside the default cluster radius of 800, so all three fall into one cluster.
    const auto data = GeoJSONData::create(FeatureCollection{point(10, 20, {}, std::uint64_t(1)),
                                                            point(10.01, 20, {}, std::uint64_t(2)),
                                                            point(10.02, 20, {}, std::uint64_t(3))},
                                          nullptr, clustered());
    bool answered = false;
    data->getTile({0, 0, 0}, [&](TileFeatures) { answered = true; });
    EXPECT_TRUE(answered) << "clusters are answered before getTile returns";
    const TileFeature cluster = onlyCluster(*data);
    EXPECT_EQ(cluster.properties.at("point_count"), Value(std::uint64_t(3)));
    // The property holds the id as a 64-bit number, while the lookups below take 32 bits.
    const auto id = std::uint32_t(cluster.properties.at("cluster_id").get<std::uint64_t>());
    // The arguments after the id are limit and offset: skipping one of three leaves leaves two,
    // and a limit beyond the count returns all three.
    EXPECT_EQ(data->getLeaves(id, 2, 1).size(), 2u);
    EXPECT_EQ(data->getLeaves(id, 10, 0).size(), 3u);
    EXPECT_FALSE(data->getChildren(id).empty());
    EXPECT_GT(data->getClusterExpansionZoom(id), 0);
    for (const std::uint32_t unknown : {id + 1000, 0xffffffffu}) {
        // The inner catch compares the message and throws again, so that the outer check still
        // sees the exception and its type.
        EXPECT_THROW(
            {
                try {
                    data->getLeaves(unknown, 10, 0);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "No cluster with the specified id.");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_THROW(data->getChildren(unknown), std::runtime_error);
        EXPECT_THROW(data->getClusterExpansionZoom(unknown), std::runtime_error);
    }
}

TEST(GeoJSONData, AggregatesClusterPropertiesFromMappedValues) {
    // Each property pairs a map expression, run on a point, with a reduce expression that joins
    // the value so far, read as "accumulated", with the mapped value, read under the property's
    // own name.
    const auto data = GeoJSONData::create(
        FeatureCollection{
            point(10, 20, {{"n", std::uint64_t(1)}, {"name", std::string("a")}}),
            point(10.01, 20, {{"n", std::uint64_t(2)}, {"name", std::string("b")}}),
            point(10.02, 20, {{"n", std::uint64_t(4)}, {"name", std::string("c")}}),
        },
        nullptr,
        clustered({
            {"sum", {expr(R"(["get", "n"])"), expr(R"(["+", ["accumulated"], ["get", "sum"]])")}},
            // Not commutative: the order of the members shows.
            {"names", {expr(R"(["get", "name"])"), expr(R"(["concat", ["accumulated"], ["get", "names"]])")}},
            // Fails on every point: stored as null.
            {"broken", {expr(R"(["number", ["get", "name"]])"), expr(R"(["accumulated"])")}},
        }));
    const TileFeature cluster = onlyCluster(*data);
    // The sum runs 1, 1 + 2 = 3, 3 + 4 = 7 and comes out as a double although the inputs are
    // unsigned integers. The names grow from "a" to "ab" to "abc".
    EXPECT_EQ(cluster.properties.at("sum"), Value(7.0));
    EXPECT_EQ(cluster.properties.at("names"), Value(std::string("abc")));
    EXPECT_EQ(cluster.properties.at("broken"), Value(NullValue{}));
}

TEST(GeoJSONData, PointsWithoutPropertiesMapToNothing) {
    const GeoJSONOptions::ClusterProperties sum{
        {"sum", {expr(R"(["get", "n"])"), expr(R"(["+", ["accumulated"], ["get", "sum"]])")}}};
    struct Case {
        const char* name;
        FeatureCollection points;
        Value sum;
    };
    const Case cases[] = {
        // The empty member adds no name, so the reduce skips it.
        {"valued first", {point(10, 20, {{"n", std::uint64_t(5)}}), point(10.01, 20)}, Value(5.0)},
        // The cluster starts from the empty member: the reduce meets a null accumulated value.
        {"empty first", {point(10, 20), point(10.01, 20, {{"n", std::uint64_t(5)}})}, Value(NullValue{})},
    };
    for (const auto& c : cases) {
        const auto data = GeoJSONData::create(c.points, nullptr, clustered(sum));
        const TileFeature cluster = onlyCluster(*data);
        EXPECT_EQ(cluster.properties.at("point_count"), Value(std::uint64_t(2))) << c.name;
        // The property must be there even when its value is null, so a failed reduce differs from
        // a name that was never set.
        ASSERT_EQ(cluster.properties.count("sum"), 1u) << c.name;
        EXPECT_EQ(cluster.properties.at("sum"), c.sum) << c.name;
    }
}

TEST(GeoJSONData, AClusteredCollectionWithOtherGeometryDoesNotThrow) {
    std::shared_ptr<GeoJSONData> data;
    ASSERT_NO_THROW(data = GeoJSONData::create(
                        FeatureCollection{point(10, 20),
                                          {LineString<double>{{0, 0}, {1, 1}}, {}, {}},
                                          {Polygon<double>{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, {}, {}},
                                          point(10.01, 20)},
                        nullptr, clustered()));
    // Two of the four features are points and are counted. The line and the polygon are left out
    // of the tile altogether, as onlyCluster expects a single feature in it.
    EXPECT_EQ(onlyCluster(*data).properties.at("point_count"), Value(std::uint64_t(2)));
}

TEST(GeoJSONConversion, ToFeatureCollection) {
    const Geometry line = LineString<double>{{0, 0}, {1, 1}};
    const GeoJSONFeature feature = point(1, 2, {{"a", true}}, std::string("id"));
    // A bare geometry is wrapped in one feature with no properties and a null id, while a feature
    // keeps its own properties and id.
    EXPECT_EQ(conversion::toFeatureCollection(line), (FeatureCollection{{line, {}, NullValue{}}}));
    EXPECT_EQ(conversion::toFeatureCollection(feature), FeatureCollection{feature});
    EXPECT_EQ(conversion::toFeatureCollection(FeatureCollection{feature, feature}),
              (FeatureCollection{feature, feature}));
}
