/*
 * Builds heatmap buckets through the layer registry and checks which points become quads and which
 * values each layer of a group stores per vertex. Layers are made from JSON properties, evaluated
 * at zoom 6 and passed to makeBucket as a group. Stub features then go through add into the
 * bucket, which fills its vertices, triangles and segments and one set of paint binders for each
 * layer id.
 */
#include "bucket_test_util.hpp"

#include <vlr/renderer/buckets/bucket_parameters.hpp>
#include <vlr/renderer/buckets/heatmap_bucket.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/layer_type_infos.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

const CanonicalTileID canonical(5, 3, 4);

std::unique_ptr<HeatmapLayer>
heatmapLayer(const char* id, std::initializer_list<std::pair<const char*, const char*>> properties = {}) {
    auto layer = std::make_unique<HeatmapLayer>(id, "places");
    layer->setSourceLayer("layer");
    for (const auto& [name, json] : properties) {
        EXPECT_EQ(setJSON(*layer, name, json), std::nullopt) << name;
    }
    return layer;
}

// The bucket the registry makes for the group, as the tile worker asks for it
// (overscaled zoom 6 over the canonical tile at 5).
std::unique_ptr<HeatmapBucket> makeBucket(const std::vector<Immutable<EvaluatedLayer>>& group, MapMode mode) {
    const BucketParameters parameters{OverscaledTileID(6, 0, canonical), mode, 1.0f, &heatmapLayerTypeInfo};
    std::unique_ptr<Bucket> bucket = LayerManager::get().createBucket(parameters, group);
    EXPECT_NE(dynamic_cast<HeatmapBucket*>(bucket.get()), nullptr);
    // Ownership moves from the base pointer to the derived one. A null bucket stays null through
    // the casts, so callers assert on the result before they use it.
    return std::unique_ptr<HeatmapBucket>(static_cast<HeatmapBucket*>(bucket.release()));
}

test::StubFeature points(GeometryCoordinates coordinates, PropertyMap properties = {}) {
    GeometryCollection geometry;
    for (const auto& p : coordinates) {
        // Each coordinate becomes a geometry of its own with one point, so one feature can carry
        // several separate points.
        geometry.push_back({p});
    }
    return test::stubFeature(FeatureType::Point, std::move(geometry), std::move(properties));
}

void add(HeatmapBucket& bucket, const test::StubFeature& feature, std::size_t index) {
    bucket.addFeature(feature, feature.getGeometries(), {}, {}, index, canonical);
}

} // namespace

TEST(HeatmapBucket, PointsOutsideTheTileAreDroppedInEveryMode) {
    const auto layer = heatmapLayer("heat");
    // Coordinates from 0 to 8191 are inside; -1 and 8192 are outside on either axis. Only the
    // first two of the six points stay, which gives 2 * 4 = 8 vertices and 2 * 6 = 12 indices.
    const GeometryCoordinates coordinates{{0, 0},  {8191, 8191}, {8192, 100},
                                          {-1, 5}, {100, -1},    {4000, 8192}};
    for (MapMode mode : {MapMode::Continuous, MapMode::Static, MapMode::Tile}) {
        auto bucket = makeBucket({test::evaluated<EvaluatedHeatmapLayer>(*layer, 6)}, mode);
        ASSERT_TRUE(bucket);
        EXPECT_EQ(bucket->mode, mode);
        EXPECT_FALSE(bucket->hasData());
        add(*bucket, points(coordinates), 0);
        EXPECT_TRUE(bucket->hasData());
        ASSERT_EQ(bucket->vertices->elements(), 8u) << static_cast<int>(mode);
        ASSERT_EQ(bucket->segments.size(), 1u);
        EXPECT_EQ(bucket->segments[0].indexLength, 12u);
        EXPECT_EQ(bucket->segments[0].sortKey, 0.0f);
        // The corners of the second point: (2x + ex, 2y + ey), triangles (k, k+1, k+2), (k, k+3, k+2).
        const auto& v = bucket->vertices->vector();
        // Vertex 4 is the second point's first corner, with ex = ey = 0, so x is 16382. Vertex 6
        // is the opposite corner, with both at 1, so x and y are 16383.
        EXPECT_EQ(v[4].a_pos[0], 2 * 8191);
        EXPECT_EQ(v[6].a_pos[0], 2 * 8191 + 1);
        EXPECT_EQ(v[6].a_pos[1], 2 * 8191 + 1);
        const auto& t = bucket->triangles->vector();
        // Skipping six indices leaves the second quad, where k is 4.
        EXPECT_EQ((std::vector<std::uint16_t>(t.begin() + 6, t.end())),
                  (std::vector<std::uint16_t>{4, 5, 6, 4, 7, 6}));
    }
}

TEST(HeatmapBucket, EveryLayerOfTheGroupGetsItsRadiusAndWeightPerVertex) {
    // Layer a takes its weight from the feature and keeps a constant radius; layer b sets a
    // constant radius only. The two cases store their values differently.
    const auto weighted = heatmapLayer("a", {{"heatmap-weight", R"(["get", "w"])"}});
    const auto constant = heatmapLayer("b", {{"heatmap-radius", "12"}});
    auto bucket = makeBucket({test::evaluated<EvaluatedHeatmapLayer>(*weighted, 6),
                              test::evaluated<EvaluatedHeatmapLayer>(*constant, 6)},
                             MapMode::Continuous);
    ASSERT_TRUE(bucket);
    add(*bucket, points({{10, 10}, {20, 20}}, {{"w", 3.0}}), 0);
    // x = 9000 lies outside the tile, so this feature writes no vertices and its weight of 5 must
    // not show up. The other two features have three points, hence 12 vertices.
    add(*bucket, points({{9000, 10}}, {{"w", 5.0}}), 1);
    add(*bucket, points({{30, 30}}, {{"w", 0.5}}), 2);
    ASSERT_EQ(bucket->vertices->elements(), 12u);
    ASSERT_EQ(bucket->paintPropertyBinders.size(), 2u);

    const auto& weight = bucket->paintPropertyBinders.at("a").typed<float>(HeatmapBucket::HeatmapWeight);
    ASSERT_EQ(weight.getVertexCount(), 12u);
    // Vertices 0 to 7 belong to the two points of the first feature, and 8 to 11 to the point of
    // the third.
    EXPECT_EQ(weight.getVertexValue(0)[0], 3.0f);
    EXPECT_EQ(weight.getVertexValue(7)[0], 3.0f);
    EXPECT_EQ(weight.getVertexValue(8)[0], 0.5f) << "a feature without points in the tile adds no values";
    EXPECT_EQ(
        bucket->paintPropertyBinders.at("a").typed<float>(HeatmapBucket::HeatmapRadius).getVertexCount(), 0u);

    // A constant is answered as a uniform when it is asked for with the layer's evaluated value.
    const auto& radius = bucket->paintPropertyBinders.at("b").typed<float>(HeatmapBucket::HeatmapRadius);
    const auto evaluated = test::evaluated<EvaluatedHeatmapLayer>(*constant, 6);
    EXPECT_EQ(radius.uniformValue(
                  static_cast<const EvaluatedHeatmapLayer&>(*evaluated).evaluated.get<HeatmapRadius>()),
              12.0f);
}
