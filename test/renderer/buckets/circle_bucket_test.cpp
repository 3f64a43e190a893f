/*
 * Checks how circle layouts turn points into quads, segments and per-vertex paint values, and what
 * query radius the bucket reports. Each test builds a layer with circleLayer, features with
 * points, and runs both through layOut, which lays them out as a tile would and returns the render
 * data. bucketOf then reaches into that map for the bucket. The expected counts rest on four
 * vertices for each point that is kept.
 */
#include "bucket_test_util.hpp"

#include <vlr/layout/layout.hpp>
#include <vlr/renderer/buckets/circle_bucket.hpp>
#include <vlr/renderer/layers/render_placeholder_layer.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layers/circle_layout.hpp>
#include <vlr/tile/feature_index.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

const CanonicalTileID canonical(5, 3, 4);
const ImagePositions noPositions;

std::unique_ptr<CircleLayer>
circleLayer(std::initializer_list<std::pair<const char*, const char*>> properties = {}) {
    auto layer = std::make_unique<CircleLayer>("circles", "places");
    layer->setSourceLayer("layer");
    for (const auto& [name, json] : properties) {
        // A value that setJSON rejects fails the test here, named by its property, instead of
        // showing up later as an odd count or radius.
        EXPECT_EQ(setJSON(*layer, name, json), std::nullopt) << name;
    }
    return layer;
}

// The render data of a circle layout over the features.
LayerRenderDataMap layOut(const std::unique_ptr<CircleLayer>& layer, MapMode mode,
                          std::vector<test::StubFeature> features) {
    auto source = std::make_unique<test::StubLayer>();
    source->features = std::move(features);
    // The layout, the tile and the evaluation use the same zoom, 5. The source is moved in, so it
    // cannot be touched after this.
    CircleLayout layout(5, mode, canonical, std::move(source),
                        {test::evaluated<EvaluatedCircleLayer>(*layer, 5)});
    FeatureIndex index(nullptr);
    LayerRenderDataMap renderData;
    layout.createBucket(noPositions, index, renderData, true, false, canonical);
    return renderData;
}

// The map must not be empty: begin() is dereferenced unchecked, so callers assert the size first
// or lay out a point that is sure to be kept. The reference lives no longer than the render data.
const CircleBucket& bucketOf(const LayerRenderDataMap& renderData) {
    return static_cast<const CircleBucket&>(*renderData.begin()->second.bucket);
}

test::StubFeature points(GeometryCoordinates coordinates, PropertyMap properties = {}) {
    GeometryCollection geometry;
    for (const auto& p : coordinates) {
        // Each coordinate becomes a geometry part of its own, so a single feature can carry
        // several separate points.
        geometry.push_back({p});
    }
    return test::stubFeature(FeatureType::Point, std::move(geometry), std::move(properties));
}

} // namespace

TEST(CircleBucket, PointsSplitIntoSegmentsOf65532Vertices) {
    std::vector<test::StubFeature> features;
    // 16,384 points make 65,536 vertices, one point more than the first segment takes: 65,532 / 4
    // = 16,383. The modulo and the division keep x below 8192 and y at 0 or 1, inside the range
    // that continuous mode accepts, so no point is dropped and the counts stay exact.
    for (int i = 0; i < 16384; ++i) {
        features.push_back(
            points({{static_cast<std::int16_t>(i % 8192), static_cast<std::int16_t>(i / 8192)}},
                   {{"r", static_cast<double>(i % 7)}}));
    }
    const auto renderData =
        layOut(circleLayer({{"circle-radius", R"(["get", "r"])"}}), MapMode::Continuous, std::move(features));
    ASSERT_EQ(renderData.size(), 1u);
    const CircleBucket& bucket = bucketOf(renderData);
    ASSERT_EQ(bucket.segments.size(), 2u);
    EXPECT_EQ(bucket.segments[0].vertexLength, 65532u);
    EXPECT_EQ(bucket.segments[1].vertexOffset, 65532u);
    EXPECT_EQ(bucket.segments[1].vertexLength, 4u);
    // Indices count from the start of their segment, so the second one begins again at 0 although
    // its vertices start at 65,532.
    EXPECT_EQ(bucket.triangles->vector()[bucket.segments[1].indexOffset], 0u);
    auto& radius = bucket.paintPropertyBinders.at("circles").typed<float>(CircleBucket::CircleRadius);
    ASSERT_EQ(radius.getVertexCount(), 65536u);
    // The paint values run on across segments: vertex 65,535 belongs to point 16,383, whose radius
    // is 16,383 % 7 = 3.
    EXPECT_EQ(radius.getVertexValue(65535)[0], 16383 % 7);
}

TEST(CircleBucket, PointsThatCannotBePackedAreSkippedInEveryMode) {
    // Continuous mode keeps just the first point, as 8192 already lies outside its tile. The other
    // modes also keep the second and third. The last two miss the range -16384 to 16383 by one and
    // are dropped in each mode; within that range twice a value plus one still fits a signed
    // 16-bit integer (2 × 16383 + 1 = 32767).
    const GeometryCoordinates coordinates{{100, 100}, {8192, 100}, {16383, -16384}, {16384, 0}, {0, -16385}};
    const struct {
        MapMode mode;
        std::size_t quads;
    } rows[] = {{MapMode::Continuous, 1}, {MapMode::Static, 3}, {MapMode::Tile, 3}};
    for (const auto& r : rows) {
        const auto renderData = layOut(circleLayer(), r.mode, {points(coordinates)});
        ASSERT_EQ(renderData.size(), 1u);
        EXPECT_EQ(bucketOf(renderData).vertices->elements(), 4 * r.quads) << static_cast<int>(r.mode);
    }
    EXPECT_TRUE(layOut(circleLayer(), MapMode::Continuous, {points({{-1, 5}})}).empty())
        << "a bucket without segments is dropped";
}

TEST(CircleBucket, QueryRadiusAddsRadiusStrokeAndTranslation) {
    {
        const auto renderData = layOut(
            circleLayer(
                {{"circle-radius", "4"}, {"circle-stroke-width", "1"}, {"circle-translate", "[3, 4]"}}),
            MapMode::Continuous, {points({{1, 1}})});
        // Radius 4, stroke 1 and the translation's length √(3² + 4²) = 5 add up to 10.
        EXPECT_FLOAT_EQ(bucketOf(renderData)
                            .getQueryRadius(RenderPlaceholderLayer(
                                renderData.begin()->second.layerProperties->layerImpl)),
                        10.0f);
    }
    {
        const auto renderData =
            layOut(circleLayer({{"circle-radius", R"(["get", "r"])"}}), MapMode::Continuous,
                   {points({{1, 1}}, {{"r", 9.0}}), points({{2, 2}}, {{"r", 3.0}})});
        // With a radius taken from the features, the largest one laid out counts: 9, not 3.
        EXPECT_FLOAT_EQ(bucketOf(renderData)
                            .getQueryRadius(RenderPlaceholderLayer(
                                renderData.begin()->second.layerProperties->layerImpl)),
                        9.0f);
    }
}
