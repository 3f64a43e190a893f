/*
 * Checks how a line bucket turns features into generator options, vertices and segments, and how
 * far a query must reach around its lines. Each test sets layer properties from JSON and builds a
 * Fixture, which evaluates them at zoom 5 and creates the bucket. Some tests only ask for the
 * options of a line through optionsOf; others add features and read back the vertices, indices,
 * segments and paint binders.
 */
#include "bucket_test_util.hpp"
#include "support/log_lines.hpp"

#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/layers/render_placeholder_layer.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/util/logging.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using vlr::test::setJSON;

namespace {

const CanonicalTileID canonical(5, 3, 4);
const ImagePositions noPositions;

// Keeps a bucket together with the evaluated layer properties it was built from, so that tests can
// also reach the layer through properties.
struct Fixture {
    explicit Fixture(const std::unique_ptr<LineLayer>& layer)
        : properties(test::evaluated<EvaluatedLineLayer>(*layer, 5))
        , bucket(LineLayoutProperties::evaluate(layer->impl().layout, 5), {{layer->getID(), properties}}, 1,
                 5) {}

    // Tests that add several features give each further one its own index.
    void add(const test::StubFeature& feature, std::size_t index = 0) {
        bucket.addFeature(feature, feature.geometries, noPositions, {}, index, canonical);
    }

    // Must stay declared before bucket: members are initialised in declaration order, and the
    // bucket's initializer reads properties.
    Immutable<EvaluatedLayer> properties;
    LineBucket bucket;
};

std::unique_ptr<LineLayer>
lineLayer(std::initializer_list<std::pair<const char*, const char*>> properties = {}) {
    auto layer = std::make_unique<LineLayer>("line", "roads");
    for (const auto& [name, json] : properties) {
        EXPECT_EQ(setJSON(*layer, name, json), std::nullopt) << name;
    }
    return layer;
}

// Computes the options for the feature's first line over its full length without adding anything
// to the bucket. The feature needs at least one geometry, as front() is called unchecked.
PolylineGeneratorOptions optionsOf(const Fixture& f, const test::StubFeature& feature) {
    const auto& line = feature.geometries.front();
    return f.bucket.optionsFor(line, 0, line.size(), feature, canonical);
}

} // namespace

TEST(LineBucket, LineClipPropertiesMeasureTheLine) {
    Fixture f(lineLayer());
    // The two pieces measure 50 (a 30-40-50 triangle) and 60, so the total length is 110.
    const GeometryCollection line{{{0, 0}, {30, 40}, {30, 100}}};
    // A clip needs both properties. Signed and unsigned integers count as numbers; a value that is
    // present but is a string or a boolean reads as 0, and the clip is still made.
    const struct {
        const char* name;
        PropertyMap properties;
        std::optional<LineClipDistances> clip;
    } rows[] = {
        {"both",
         {{"caskel_clip_start", 0.25}, {"caskel_clip_end", 0.75}},
         LineClipDistances{0.25, 0.75, 110}},
        {"integers",
         {{"caskel_clip_start", std::uint64_t(0)}, {"caskel_clip_end", std::int64_t(1)}},
         LineClipDistances{0, 1, 110}},
        {"not numbers",
         {{"caskel_clip_start", std::string("a")}, {"caskel_clip_end", true}},
         LineClipDistances{0, 0, 110}},
        {"start only", {{"caskel_clip_start", 0.25}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto options = optionsOf(f, test::stubFeature(FeatureType::LineString, line, r.properties));
        // Asserted rather than expected, because the checks below dereference options.clip.
        ASSERT_EQ(options.clip.has_value(), r.clip.has_value()) << r.name;
        if (r.clip) {
            EXPECT_EQ(options.clip->start, r.clip->start) << r.name;
            EXPECT_EQ(options.clip->end, r.clip->end) << r.name;
            EXPECT_DOUBLE_EQ(options.clip->total, r.clip->total) << r.name;
        }
    }
}

TEST(LineBucket, OptionsFollowTheLayoutAndTheFeature) {
    const GeometryCollection line{{{0, 0}, {30, 40}}};
    {
        Fixture f(
            lineLayer({{"line-join", R"("bevel")"}, {"line-miter-limit", "3"}, {"line-cap", R"("round")"}}));
        // With a bevel join the options carry a miter limit of 1.05 and not the 3 set in the
        // layout.
        const auto options = optionsOf(f, test::stubFeature(FeatureType::LineString, line));
        EXPECT_EQ(options.join, LineJoinType::Bevel);
        EXPECT_EQ(options.miterLimit, 1.05f);
        EXPECT_EQ(options.beginCap, LineCapType::Round);
        EXPECT_EQ(options.endCap, LineCapType::Round);
        // The same line and layout as a polygon change the end cap alone; the begin cap stays
        // round.
        const auto outline = optionsOf(f, test::stubFeature(FeatureType::Polygon, line));
        EXPECT_EQ(outline.endCap, LineCapType::Butt) << "polygon outlines end butt";
        EXPECT_EQ(outline.beginCap, LineCapType::Round);
    }
    {
        Fixture f(lineLayer({{"line-join", R"(["get", "join"])"}, {"line-miter-limit", "3"}}));
        EXPECT_EQ(
            optionsOf(f, test::stubFeature(FeatureType::LineString, line, {{"join", std::string("round")}}))
                .join,
            LineJoinType::Round);
        // A number is no join name, so the join falls back to miter, and there the layout's limit
        // of 3 does apply.
        const auto fallback = optionsOf(f, test::stubFeature(FeatureType::LineString, line, {{"join", 3.0}}));
        EXPECT_EQ(fallback.join, LineJoinType::Miter);
        EXPECT_EQ(fallback.miterLimit, 3.0f);
    }
}

TEST(LineBucket, QueryRadiusCoversOffsetWidthAndTranslation) {
    {
        // Half the gap plus the full width is 1 + 4 = 5, the offset counts by its size, 3, and the
        // translation has length 5, which makes 13.
        Fixture f(lineLayer({{"line-width", "4"},
                             {"line-gap-width", "2"},
                             {"line-offset", "-3"},
                             {"line-translate", "[3, 4]"}}));
        EXPECT_FLOAT_EQ(f.bucket.getQueryRadius(RenderPlaceholderLayer(f.properties->layerImpl)), 13.0f);
    }
    {
        // Data-driven widths count with the largest value written.
        Fixture f(lineLayer({{"line-width", R"(["get", "w"])"}}));
        EXPECT_FLOAT_EQ(f.bucket.getQueryRadius(RenderPlaceholderLayer(f.properties->layerImpl)), 0.5f)
            << "no feature yet: width 1";
        const GeometryCollection line{{{0, 0}, {30, 40}}};
        f.add(test::stubFeature(FeatureType::LineString, line, {{"w", 6.0}}));
        f.add(test::stubFeature(FeatureType::LineString, line, {{"w", 2.0}}), 1);
        // Half of the largest width, 6 / 2 = 3; the later feature with width 2 does not lower it.
        EXPECT_FLOAT_EQ(f.bucket.getQueryRadius(RenderPlaceholderLayer(f.properties->layerImpl)), 3.0f);
    }
}

TEST(LineBucket, LinesTooShortAreSkippedAndOnlyUntrimmedOnesReported) {
    test::LogLines log;
    Fixture f(lineLayer());
    f.add(test::stubFeature(FeatureType::LineString, {{{5, 5}, {5, 5}}}));
    EXPECT_FALSE(f.bucket.hasData()) << "became too short by trimming: silent";
    // Two points are too few for a polygon outline, though the same two are enough for a line
    // string, as the last feature shows.
    f.add(test::stubFeature(FeatureType::Polygon, {{{0, 0}, {10, 0}}}));
    f.add(test::stubFeature(FeatureType::LineString, {{{5, 5}}}));
    f.add(test::stubFeature(FeatureType::LineString, {{}}));
    EXPECT_FALSE(f.bucket.hasData());
    // The repeated end point is trimmed and two points remain, which is still a line: two vertices
    // at each end make four.
    f.add(test::stubFeature(FeatureType::LineString, {{{0, 0}, {10, 0}, {10, 0}}}));
    EXPECT_TRUE(f.bucket.hasData());
    EXPECT_EQ(f.bucket.vertices->elements(), 4u);

    // Warnings are written in order: once the marker is out, so is every earlier one.
    Log::Warning(Event::General, "line bucket marker");
    ASSERT_TRUE(log.waitFor("line bucket marker"));
    // One such warning is expected in total for the four features skipped above.
    EXPECT_EQ(log.with("Invalid geometry in line layer").size(), 1u);
}

TEST(LineBucket, ALineBeyondOneSegmentIsSplitIntoLinesThatFit) {
    Fixture f(lineLayer({{"line-width", R"(["get", "w"])"}}));
    // A zigzag of 40,001 points needs more than 65,535 vertices.
    GeometryCoordinates zigzag;
    // y alternates between 0 and 3, so each inner point is a real turn. The range of x fits into
    // 16 bits.
    for (int x = -20000; x <= 20000; ++x) {
        zigzag.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>((x & 1) * 3));
    }
    f.add(test::stubFeature(FeatureType::LineString, {zigzag}, {{"w", 2.0}}));
    ASSERT_GE(f.bucket.segments.size(), 2u);
    std::size_t vertices = 0;
    // Segments must follow each other without gaps: each one starts at the sum of the vertex
    // counts before it.
    for (const Segment& segment : f.bucket.segments) {
        EXPECT_LE(segment.vertexLength, Segment::kMaxVertices);
        EXPECT_EQ(segment.vertexOffset, vertices);
        for (std::size_t i = segment.indexOffset; i < segment.indexOffset + segment.indexLength; ++i) {
            // Indices count from the start of their segment, not of the whole vertex vector, which
            // is how 16 bits are enough after the split.
            ASSERT_LT(f.bucket.triangles->vector()[i], segment.vertexLength);
        }
        vertices += segment.vertexLength;
    }
    EXPECT_EQ(vertices, f.bucket.vertices->elements());
    // Shows that the split was needed: the line as a whole exceeds what one segment can hold.
    EXPECT_GT(vertices, Segment::kMaxVertices);
    // The data-driven width must have one value for each vertex across all the split parts, or the
    // paint data would no longer line up with the vertices.
    EXPECT_EQ(f.bucket.paintPropertyBinders.at("line")[LineBucket::LineWidth].getVertexCount(), vertices);
}

TEST(LineBucket, AFakeRoundReversalStaysFinite) {
    Fixture f(lineLayer({{"line-join", R"("fakeround")"}}));
    // The line runs to x = 100 and straight back. At the turn the normals of the two pieces are
    // opposite and add up to zero, so a join direction cannot be had by normalising their sum.
    f.add(test::stubFeature(FeatureType::LineString, {{{0, 0}, {100, 0}, {0, 0}}}));
    ASSERT_TRUE(f.bucket.hasData());
    for (const LineVertex& v : f.bucket.vertices->vector()) {
        // The shaders decode the direction as (code mod 4) - 1: never 3.
        EXPECT_LE(v.a_data[2] & 3, 2);
    }
    for (const auto index : f.bucket.triangles->vector()) {
        EXPECT_LT(index, f.bucket.vertices->elements());
    }
}
