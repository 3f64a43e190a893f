/*
 * Checks how many roof and wall vertices the fill-extrusion bucket makes, when it refuses a
 * feature, and its query radius. Each test wraps a layer in a Fixture, which evaluates it at zoom
 * 5 and builds the bucket, then adds polygons through add. The layer takes its height from the
 * property h, so a vertex's height tells which feature it came from.
 */
#include "bucket_test_util.hpp"
#include "support/log_lines.hpp"

#include <vlr/renderer/buckets/fill_extrusion_bucket.hpp>
#include <vlr/renderer/layers/render_placeholder_layer.hpp>
#include <vlr/renderer/render_layer.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

const CanonicalTileID canonical(5, 3, 4);
const ImagePositions noPositions;

struct Fixture {
    explicit Fixture(const std::unique_ptr<FillExtrusionLayer>& layer)
        : properties(test::evaluated<EvaluatedFillExtrusionLayer>(*layer, 5))
        , bucket({{layer->getID(), properties}}, 5) {}

    // The index identifies the feature in the log message when it is skipped.
    void add(const GeometryCollection& geometry, PropertyMap properties_ = {}, std::size_t index = 0) {
        const auto feature = test::stubFeature(FeatureType::Polygon, geometry, std::move(properties_));
        bucket.addFeature(feature, feature.geometries, noPositions, {}, index, canonical);
    }

    Immutable<EvaluatedLayer> properties;
    FillExtrusionBucket bucket;
};

std::unique_ptr<FillExtrusionLayer> extrusionLayer() {
    auto layer = std::make_unique<FillExtrusionLayer>("buildings", "footprints");
    EXPECT_EQ(setJSON(*layer, "fill-extrusion-height", R"(["get", "h"])"), std::nullopt);
    return layer;
}

} // namespace

TEST(FillExtrusionBucket, ASquareGetsFiveRoofVerticesAndFourWalls) {
    Fixture f(extrusionLayer());
    f.add({test::squareRing(0, 0, 4096)}, {{"h", 10.0}});
    // Five roof vertices, closing point included, and four for each of the four walls: 5 + 16 =
    // 21. Two roof triangles and two per wall make ten triangles, or 30 indices.
    EXPECT_EQ(f.bucket.vertices->elements(), 21u);
    EXPECT_EQ(f.bucket.indices->elements(), 30u);
    ASSERT_EQ(f.bucket.segments.size(), 1u);
    auto& height =
        f.bucket.paintPropertyBinders.at("buildings").typed<float>(FillExtrusionBucket::FillExtrusionHeight);
    EXPECT_EQ(height.getVertexCount(), 21u);
    // Vertex 20 is the last one, so the height reaches the whole polygon and not just its first
    // vertices.
    EXPECT_EQ(height.getVertexValue(20)[0], 10.0f);
}

TEST(FillExtrusionBucket, PolygonsThatCannotFitOneSegmentSkipTheirFeature) {
    Fixture f(extrusionLayer());
    // 5 * 13107 - 4 = 65531 vertices: one segment.
    f.add({test::circleRing(13107)}, {{"h", 1.0}});
    ASSERT_EQ(f.bucket.segments.size(), 1u);
    // A ring of n points needs n roof vertices and 4 · (n − 1) for its walls, which is 5n − 4. One
    // more point gives 5 · 13,108 − 4 = 65,536.
    EXPECT_EQ(f.bucket.vertices->elements(), 5u * 13107 - 4);

    // 13,108 points would wrap the 16-bit indices: the feature is skipped, the
    // square before it in the same feature taken back.
    test::LogLines log;
    const std::size_t before = f.bucket.vertices->elements();
    const std::size_t indices = f.bucket.indices->elements();
    f.add({test::squareRing(0, 0, 100), test::circleRing(13108)}, {{"h", 2.0}}, 1);
    EXPECT_EQ(f.bucket.vertices->elements(), before);
    EXPECT_EQ(f.bucket.indices->elements(), indices);
    ASSERT_EQ(f.bucket.segments.size(), 1u);
    EXPECT_EQ(f.bucket.segments[0].vertexLength, before);
    EXPECT_TRUE(log.waitFor("Skipped fill-extrusion feature 1"));

    f.add({test::squareRing(0, 0, 100)}, {{"h", 3.0}}, 2);
    auto& height =
        f.bucket.paintPropertyBinders.at("buildings").typed<float>(FillExtrusionBucket::FillExtrusionHeight);
    ASSERT_EQ(height.getVertexCount(), f.bucket.vertices->elements());
    // The heights must change from 1 to 3 exactly where the new square begins. A 2 here would be
    // left over from the skipped feature.
    EXPECT_EQ(height.getVertexValue(before - 1)[0], 1.0f);
    EXPECT_EQ(height.getVertexValue(before)[0], 3.0f);
}

TEST(FillExtrusionBucket, QueryRadiusIsTheTranslationLength) {
    auto layer = extrusionLayer();
    ASSERT_EQ(setJSON(*layer, "fill-extrusion-translate", "[-6, 8]"), std::nullopt);
    Fixture f(layer);
    // The length of (-6, 8) is 10; the sign of an offset does not matter.
    EXPECT_FLOAT_EQ(f.bucket.getQueryRadius(RenderPlaceholderLayer(f.properties->layerImpl)), 10.0f);
}
