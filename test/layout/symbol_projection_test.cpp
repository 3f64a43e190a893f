#include <vlr/layout/symbol_projection.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vlr;
using namespace vlr::SymbolProjection;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

mat4 identity() {
    mat4 m;
    matrix::identity(m);
    return m;
}

// Tile units to clip space: the tile spans -1 to 1.
mat4 clipMatrix() {
    mat4 m = identity();
    matrix::translate(m, m, -1, -1, 0);
    matrix::scale(m, m, 2.0 / 8192, 2.0 / 8192, 1);
    return m;
}

Point<float> apply(const mat4& m, Point<float> p) {
    return projectPoint(p, m).point;
}

// A straight line along x with the anchor at x = 50 on its first segment.
BucketSymbol straightLabel() {
    BucketSymbol symbol;
    symbol.anchorPoint = {50, 0};
    symbol.segment = 0;
    symbol.line = {{0, 0}, {100, 0}, {200, 0}};
    symbol.tileDistances = {50, 50, 150};
    return symbol;
}

LineGlyph place(const BucketSymbol& s, float offset, float lineOffsetY = 0, bool flip = false,
                const mat4& m = identity()) {
    return placeGlyphOnLine(offset, 0, lineOffsetY, flip, apply(m, s.anchorPoint), s.anchorPoint, s.segment,
                            s.line, s.tileDistances, m, true);
}

} // namespace

TEST(SymbolProjection, LabelPlaneMatricesAndTheirWayBackToClipSpace) {
    TransformState state;
    state.setSize({800, 600});
    state.setBearing(0.5);
    const mat4 tile = clipMatrix();

    // Viewport pixels, y down.
    const mat4 viewport = labelPlaneMatrix(tile, false, false, state, 2);
    EXPECT_FLOAT_EQ(apply(viewport, {0, 0}).x, 0);
    EXPECT_FLOAT_EQ(apply(viewport, {0, 0}).y, 600);
    EXPECT_FLOAT_EQ(apply(viewport, {8192, 8192}).x, 800);
    EXPECT_FLOAT_EQ(apply(viewport, {8192, 8192}).y, 0);

    // Map plane in pixels: tile units divided by the pixel ratio, turned by the bearing unless
    // the labels turn with the map.
    const mat4 rotating = labelPlaneMatrix(tile, true, true, state, 2);
    EXPECT_FLOAT_EQ(apply(rotating, {1000, 500}).x, 500);
    EXPECT_FLOAT_EQ(apply(rotating, {1000, 500}).y, 250);
    const mat4 upright = labelPlaneMatrix(tile, true, false, state, 2);
    EXPECT_NEAR(std::hypot(apply(upright, {1000, 0}).x, apply(upright, {1000, 0}).y), 500, 1e-3);
    EXPECT_NEAR(std::atan2(apply(upright, {1000, 0}).y, apply(upright, {1000, 0}).x), -0.5, 1e-6);

    for (bool pitch : {false, true}) {
        for (bool rotate : {false, true}) {
            mat4 roundTrip;
            matrix::multiply(roundTrip, labelPlaneToClipMatrix(tile, pitch, rotate, state, 2),
                             labelPlaneMatrix(tile, pitch, rotate, state, 2));
            for (std::size_t i = 0; i < 16; ++i) {
                EXPECT_NEAR(roundTrip[i], tile[i], 1e-9) << pitch << rotate << i;
            }
        }
    }
}

TEST(SymbolProjection, PlacesGlyphsAlongTheLine) {
    const BucketSymbol s = straightLabel();
    const struct {
        const char* name;
        float offset;
        float lineOffsetY;
        bool flip;
        Point<float> point;
        float angle;
        float prevTileDistance;
        float past;
    } rows[] = {
        {"forward on the anchor's segment", 30, 0, false, {80, 0}, 0, 0, 30},
        {"forward past a point", 70, 0, false, {120, 0}, 0, 50, 20},
        {"backward", -30, 0, false, {20, 0}, 2 * pi, 0, 30},
        {"moved sideways", 30, 5, false, {80, 5}, 0, 0, 30},
        {"flipped", 30, 0, true, {20, 0}, 3 * pi, 0, 30},
    };
    for (const auto& r : rows) {
        const LineGlyph glyph = place(s, r.offset, r.lineOffsetY, r.flip);
        ASSERT_TRUE(glyph.valid) << r.name;
        EXPECT_NEAR(glyph.point.x, r.point.x, 1e-4) << r.name;
        EXPECT_NEAR(glyph.point.y, r.point.y, 1e-4) << r.name;
        EXPECT_NEAR(glyph.angle, r.angle, 1e-5) << r.name;
        ASSERT_TRUE(glyph.tileDistance) << r.name;
        EXPECT_FLOAT_EQ(glyph.tileDistance->prevTileDistance, r.prevTileDistance) << r.name;
        EXPECT_FLOAT_EQ(glyph.tileDistance->lastSegmentViewportDistance, r.past) << r.name;
    }
    EXPECT_FALSE(place(s, 150.5f).valid);
    EXPECT_FALSE(place(s, -50.5f).valid);

    // A glyph offset scaled by the font scale; both ends must fit.
    BucketSymbol label = s;
    label.glyphOffsets = {-20, 0, 20};
    const auto ends = placeEndGlyphs(1.5f, 0, 0, false, label.anchorPoint, label, identity(), false);
    ASSERT_TRUE(ends);
    EXPECT_FLOAT_EQ(ends->first.point.x, 20);
    EXPECT_FLOAT_EQ(ends->second.point.x, 80);
    EXPECT_FALSE(ends->first.tileDistance);
    EXPECT_FALSE(placeEndGlyphs(3, 0, 0, false, label.anchorPoint, label, identity(), false));
    label.glyphOffsets.clear();
    EXPECT_FALSE(placeEndGlyphs(1, 0, 0, false, label.anchorPoint, label, identity(), false));
}

TEST(SymbolProjection, AVertexBehindTheCameraIsReplacedOnTheProjectedLine) {
    // w falls to 0 at x = 150: the line's last point lies behind the camera.
    mat4 m = identity();
    m[3] = -1.0 / 150;
    const Point<float> extended = extendProjectedSegment({100, 0}, {200, 0}, apply(m, {100, 0}), m, 10);
    EXPECT_NEAR(extended.x, 310, 1e-3);
    EXPECT_NEAR(extended.y, 0, 1e-4);

    // The glyph 60 past the anchor at 0 lands 10 beyond the projected point at x = 100.
    BucketSymbol s = straightLabel();
    s.anchorPoint = {0, 0};
    const LineGlyph glyph =
        placeGlyphOnLine(300 + 5, 0, 0, false, {0, 0}, s.anchorPoint, 0, s.line, s.tileDistances, m, false);
    ASSERT_TRUE(glyph.valid);
    EXPECT_NEAR(glyph.point.x, 305, 1e-3);
}

TEST(SymbolProjection, ALineBendingBehindTheCameraGoesOnFromTheBend) {
    // w falls to 0 at x = 150. The anchor's segment ends in sight at (100, 0); the line then
    // bends towards (200, 100), behind the camera.
    mat4 m = identity();
    m[3] = -1.0 / 150;
    BucketSymbol s;
    s.anchorPoint = {0, 0};
    s.line = {{0, 0}, {100, 0}, {200, 100}};
    const Point<float> bend = apply(m, {100, 0});
    // The stand-in point lies along the projected bend, seen from (100, 0), far enough for the
    // rest of the offset.
    const Point<float> beyond = extendProjectedSegment({100, 0}, {200, 100}, bend, m, 1001);
    const LineGlyph glyph =
        placeGlyphOnLine(1000, 0, 0, false, {0, 0}, s.anchorPoint, 0, s.line, s.tileDistances, m, false);
    ASSERT_TRUE(glyph.valid);
    const float t = (1000 - bend.x) / 1001;
    EXPECT_NEAR(glyph.point.x, bend.x + (beyond.x - bend.x) * t, 1e-2);
    EXPECT_NEAR(glyph.point.y, bend.y + (beyond.y - bend.y) * t, 1e-2);
    EXPECT_GT(glyph.point.y, 100);
}
