/*
 * Checks the fill bucket directly and through its layer factory. The bucket tests build a layer,
 * evaluate it with fillLayers, add features with addFeature and read the buffers, segments and
 * paint binders afterwards. The rule behind several of them is that binders hold exactly one value
 * per vertex, also after a feature has been refused. The factory tests go the longer way, from a
 * group of layers and a source through createLayout and createBucket to the render data.
 */
#include "bucket_test_util.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/layers/render_placeholder_layer.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layers/fill_layer_factory.hpp>
#include <vlr/tile/feature_index.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

const CanonicalTileID canonical(3, 1, 2);
const ImagePositions noPositions;

// The binders are found under the layer's id, which is why the tests look them up as "fill".
FillBucket::LayerMap fillLayers(const FillLayer& layer) {
    return {{layer.getID(), test::evaluated<EvaluatedFillLayer>(layer, 3)}};
}

// A snapshot of the sizes, compared as a whole to show that a refused feature left no trace in any
// of the five.
struct Buffers {
    std::size_t vertices, triangles, lines, triangleSegments, lineSegments;
    friend bool operator==(const Buffers&, const Buffers&) = default;
};

Buffers buffersOf(const FillBucket& bucket) {
    return {bucket.vertices->elements(), bucket.triangles->elements(), bucket.lines->elements(),
            bucket.triangleSegments.size(), bucket.lineSegments.size()};
}

// Stands for a GPU buffer, so that a vertex vector can look uploaded without a graphics context.
class BackendBufferStub final : public gfx::BackendBuffer {};

} // namespace

TEST(FillBucket, PolygonsUpToTheSegmentLimitAreDrawn) {
    FillLayer layer("fill", "land");
    // The opacity reads a feature property, so the binder stores a value for each vertex and its
    // count can be compared with the vertices.
    ASSERT_EQ(setJSON(layer, "fill-opacity", R"(["get", "o"])"), std::nullopt);
    FillBucket bucket(fillLayers(layer), 1, 3);
    EXPECT_FALSE(bucket.hasData());

    // 65,535 points, the closing one included, is the longest ring accepted here. Its vertices are
    // numbered 0 to 65,534, which 16-bit indices can still address.
    const auto exact = test::stubFeature(FeatureType::Polygon, {test::circleRing(65535)}, {{"o", 0.5}});
    bucket.addFeature(exact, exact.geometries, noPositions, {}, 0, canonical);
    EXPECT_TRUE(bucket.hasData());
    EXPECT_EQ(bucket.vertices->elements(), 65535u);
    EXPECT_EQ(bucket.paintPropertyBinders.at("fill")[FillBucket::FillOpacity].getVertexCount(), 65535u);
}

TEST(FillBucket, AnOverlongPolygonSkipsItsFeatureAndKeepsTheBindersAligned) {
    FillLayer layer("fill", "land");
    ASSERT_EQ(setJSON(layer, "fill-opacity", R"(["get", "o"])"), std::nullopt);
    FillBucket bucket(fillLayers(layer), 1, 3);
    const auto first = test::stubFeature(FeatureType::Polygon, {test::squareRing(0, 0, 100)}, {{"o", 0.25}});
    bucket.addFeature(first, first.geometries, noPositions, {}, 0, canonical);
    const Buffers afterFirst = buffersOf(bucket);

    // A small polygon followed by one of 65536 points: neither is kept.
    test::LogLines log;
    const auto tooLong = test::stubFeature(
        FeatureType::Polygon, {test::squareRing(200, 200, 100), test::circleRing(65536)}, {{"o", 0.5}});
    // The whole feature is given up, not just the long ring: the square's five vertices must go as
    // well, or the values of later features would land on the wrong vertices.
    bucket.addFeature(tooLong, tooLong.geometries, noPositions, {}, 1, canonical);
    EXPECT_EQ(buffersOf(bucket), afterFirst);
    // The segments have to shrink back too, not just the buffers. What remains is the first
    // square: five vertices, and ten line indices for five lines.
    EXPECT_EQ(bucket.triangleSegments.back().vertexLength, 5u);
    EXPECT_EQ(bucket.lineSegments.back().indexLength, 10u);
    // The number in the message is the feature index passed to addFeature.
    EXPECT_TRUE(log.waitFor("Skipped fill feature 1"));

    // The next feature's values paint its own vertices only.
    const auto third =
        test::stubFeature(FeatureType::Polygon, {test::squareRing(400, 400, 100)}, {{"o", 0.75}});
    bucket.addFeature(third, third.geometries, noPositions, {}, 2, canonical);
    auto& opacity = bucket.paintPropertyBinders.at("fill").typed<float>(FillBucket::FillOpacity);
    ASSERT_EQ(opacity.getVertexCount(), bucket.vertices->elements());
    // Vertex 4 is the last of the first square and vertex 5 the first of the third feature. A
    // leftover 0.5 from the refused feature would turn up at vertex 5.
    EXPECT_EQ(opacity.getVertexValue(4)[0], 0.25f);
    EXPECT_EQ(opacity.getVertexValue(5)[0], 0.75f);
}

TEST(FillBucket, FeatureStatesReachOnlyTheLayerTheyName) {
    FillLayer layer("fill", "land");
    ASSERT_EQ(setJSON(layer, "fill-color",
                      R"(["case", ["boolean", ["feature-state", "hover"], false], "red", "blue"])"),
              std::nullopt);
    FillBucket bucket(fillLayers(layer), 1, 3);
    test::StubLayer source;
    source.features = {
        test::stubFeature(FeatureType::Polygon, {test::squareRing(0, 0, 100)}, {}, std::int64_t(3))};
    // No state is known yet, so the expression falls back to false and the square starts out blue.
    bucket.addFeature(source.features[0], source.features[0].geometries, noPositions, {}, 0, canonical);
    auto& color = bucket.paintPropertyBinders.at("fill").typed<Color>(FillBucket::FillColor);
    EXPECT_EQ(color.getVertexValue(0)[0], packColor({0, 0, 1, 1})[0]);

    // Marks the bucket as uploaded, so that the next checks can tell whether an update touched it.
    bucket.upload();
    bucket.updateFeatureStates({{"3", {{"hover", true}}}}, source, "other", noPositions);
    EXPECT_TRUE(bucket.isUploaded()) << "a layer without binders here changes nothing";
    // The state key is the string "3" although the feature's id is the integer 3. The changed
    // values clear the uploaded mark, so the bucket counts as needing another upload.
    bucket.updateFeatureStates({{"3", {{"hover", true}}}}, source, "fill", noPositions);
    EXPECT_FALSE(bucket.isUploaded());
    // A square has five vertices, and each must take the new colour.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(color.getVertexValue(i)[0], packColor({1, 0, 0, 1})[0]) << i;
    }
}

TEST(FillBucket, QueryRadiusIsTheTranslationLength) {
    FillLayer layer("fill", "land");
    ASSERT_EQ(setJSON(layer, "fill-translate", "[3, 4]"), std::nullopt);
    FillBucket bucket(fillLayers(layer), 1, 3);
    // The length of (3, 4) is 5. The second layer is not among those the bucket was built with, so
    // its radius is 0.
    EXPECT_FLOAT_EQ(bucket.getQueryRadius(RenderPlaceholderLayer(layer.baseImpl)), 5.0f);
    FillLayer other("other", "land");
    EXPECT_EQ(bucket.getQueryRadius(RenderPlaceholderLayer(other.baseImpl)), 0.0f);
}

TEST(FillBucket, DestructionReleasesTheSharedVertices) {
    FillLayer layer("fill", "land");
    const auto square = test::stubFeature(FeatureType::Polygon, {test::squareRing(0, 0, 100)});
    std::shared_ptr<gfx::VertexVector<FillVertex>> uploaded;
    std::shared_ptr<gfx::VertexVector<FillVertex>> kept;
    {
        FillBucket first(fillLayers(layer), 1, 3);
        first.addFeature(square, square.geometries, noPositions, {}, 0, canonical);
        first.vertices->backendBuffer = std::make_unique<BackendBufferStub>();
        // These shared pointers outlive the buckets, so the state that destruction leaves behind
        // can still be read after the scope ends.
        uploaded = first.sharedVertices;
        FillBucket second(fillLayers(layer), 1, 3);
        second.addFeature(square, square.geometries, noPositions, {}, 0, canonical);
        kept = second.sharedVertices;
    }
    // Both vectors are marked as released, but just the one with a backend buffer drops its
    // elements. The other keeps its five, since no other copy of them exists.
    EXPECT_TRUE(uploaded->isReleased());
    EXPECT_EQ(uploaded->elements(), 0u) << "the GPU holds the copy";
    EXPECT_TRUE(kept->isReleased());
    EXPECT_EQ(kept->elements(), 5u);
}

TEST(FillLayerFactory, LaysOutABucketForEveryLayerOfTheGroup) {
    FillLayer fill("fill", "land");
    fill.setSourceLayer("layer");
    FillLayer second("second", "land");
    second.setSourceLayer("layer");
    // Both layers read the same source layer, so one layout serves them as a group.
    const LayerFactory::LayerGroup group{test::evaluated<EvaluatedFillLayer>(fill, 3),
                                         test::evaluated<EvaluatedFillLayer>(second, 3)};
    auto source = std::make_unique<test::StubLayer>();
    source->features = {test::stubFeature(FeatureType::Polygon, {test::squareRing(0, 0, 100)}),
                        test::stubFeature(FeatureType::Polygon, {test::squareRing(200, 0, 100)})};

    const BucketParameters bucketParameters{OverscaledTileID(3, 0, canonical), MapMode::Continuous, 1.0f,
                                            &fillLayerTypeInfo};
    ImageDependencies images;
    const std::set<std::string> available;
    FillLayerFactory factory;
    auto layout = factory.createLayout({bucketParameters, images, available}, std::move(source), group);
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->hasFeatures());

    FeatureIndex index(nullptr);
    LayerRenderDataMap renderData;
    layout->createBucket(noPositions, index, renderData, true, false, canonical);
    ASSERT_EQ(renderData.size(), 2u);
    EXPECT_EQ(renderData.begin()->first, "fill");
    // The two entries share one bucket, while each carries the properties of its own layer.
    EXPECT_EQ(renderData.find("fill")->second.bucket, renderData.find("second")->second.bucket);
    EXPECT_EQ(renderData.find("second")->second.layerProperties, group[1]);
    const auto& bucket = static_cast<const FillBucket&>(*renderData.find("fill")->second.bucket);
    // Two squares of five vertices each. With the geometry laid out once per layer it would be 20.
    EXPECT_EQ(bucket.vertices->elements(), 10u);
}

TEST(FillLayerFactory, AGroupWithoutFeaturesEntersNoRenderData) {
    FillLayer fill("fill", "land");
    fill.setSourceLayer("layer");
    // The feature below has no "kind", so the comparison with "lake" is false and the filter drops
    // it.
    ASSERT_EQ(setJSON(fill, "filter", R"(["==", ["get", "kind"], "lake"])"), std::nullopt);
    auto source = std::make_unique<test::StubLayer>();
    source->features = {test::stubFeature(FeatureType::Polygon, {test::squareRing(0, 0, 100)})};
    const BucketParameters bucketParameters{OverscaledTileID(3, 0, canonical), MapMode::Continuous, 1.0f,
                                            &fillLayerTypeInfo};
    ImageDependencies images;
    const std::set<std::string> available;
    // The factory is a temporary that is gone after this statement, so the layout must not depend
    // on it.
    auto layout = FillLayerFactory().createLayout({bucketParameters, images, available}, std::move(source),
                                                  {test::evaluated<EvaluatedFillLayer>(fill, 3)});
    FeatureIndex index(nullptr);
    LayerRenderDataMap renderData;
    layout->createBucket(noPositions, index, renderData, true, false, canonical);
    EXPECT_TRUE(renderData.empty());
}
