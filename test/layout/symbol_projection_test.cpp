#include <vlr/layout/symbol_projection.hpp>

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>
#include <vlr/renderer/buckets/size_binder.hpp>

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

namespace {

// 800 x 600 pixels over a tile that spans the whole clip space.
struct LineLabelView {
    TransformState state;
    mat4 tile = clipMatrix();
    mat4 labelPlane;
    mat4 glCoord;

    LineLabelView() {
        state.setSize({800, 600});
        labelPlane = labelPlaneMatrix(tile, false, false, state, 1);
        glCoord = labelPlaneToClipMatrix(tile, false, false, state, 1);
    }

    LineLabelResult place(const BucketSymbol& symbol, DynamicVertices& vertices, bool flip = false) const {
        return placeGlyphsOnLine(symbol, flip, true, tile, labelPlane, glCoord, vertices,
                                 projectPoint(symbol.anchorPoint, labelPlane).point, 24, 800.0f / 600.0f);
    }
};

// Tile units to clip space for the camera.
mat4 tileMatrixFor(const TransformState& state, const UnwrappedTileID& id) {
    mat4 projection;
    state.getProjMatrix(projection);
    mat4 m;
    matrix::multiply(m, projection, state.matrixFor(id));
    return m;
}

// Three glyphs 10 pixels apart on a line through the tile's middle, from a to b.
BucketSymbol lineLabel(Point<std::int16_t> a, Point<std::int16_t> b) {
    BucketSymbol symbol;
    symbol.line = {{a.x, a.y}, {b.x, b.y}};
    symbol.anchorPoint = {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
    symbol.segment = 0;
    symbol.tileDistances = {0, 0};
    symbol.glyphOffsets = {-10, 0, 10};
    symbol.writingMode = WritingModeType::Horizontal;
    return symbol;
}

} // namespace

TEST(SymbolProjection, LineLabelsAreFlippedToReadUprightOrLeftForTheirVerticalForm) {
    const LineLabelView view;
    struct Case {
        const char* name;
        BucketSymbol symbol;
        LineLabelResult first;
    };
    BucketSymbol steep = lineLabel({4096, 1000}, {4100, 7000});
    steep.writingMode = static_cast<WritingModeType>(3);
    // Tile y grows upwards on this screen: the line runs up, its vertical text would read upwards.
    BucketSymbol vertical = lineLabel({4096, 1000}, {4096, 7000});
    vertical.writingMode = WritingModeType::Vertical;
    BucketSymbol downwards = vertical;
    downwards.line = {{4096, 7000}, {4096, 1000}};
    BucketSymbol tooShort = lineLabel({4090, 4096}, {4102, 4096});
    const Case cases[] = {
        {"left to right", lineLabel({1000, 4096}, {7000, 4096}), LineLabelResult::Placed},
        {"right to left", lineLabel({7000, 4096}, {1000, 4096}), LineLabelResult::Flip},
        {"steep with a vertical form", steep, LineLabelResult::Vertical},
        {"vertical text running up", vertical, LineLabelResult::Flip},
        {"vertical text running down", downwards, LineLabelResult::Placed},
        {"longer than its line", tooShort, LineLabelResult::NoRoom},
    };
    for (const Case& c : cases) {
        DynamicVertices vertices;
        EXPECT_EQ(view.place(c.symbol, vertices), c.first) << c.name;
        EXPECT_EQ(vertices.elements(), c.first == LineLabelResult::Placed ? 12u : 0u) << c.name;
    }

    // Flipped, the right-to-left line places its glyphs from the right end: the first glyph
    // lands left on the screen, the glyphs upright.
    DynamicVertices vertices;
    EXPECT_EQ(view.place(lineLabel({7000, 4096}, {1000, 4096}), vertices, true), LineLabelResult::Placed);
    ASSERT_EQ(vertices.elements(), 12u);
    EXPECT_LT(vertices.at(0).a_projected_pos[0], vertices.at(8).a_projected_pos[0]);
    EXPECT_NEAR(std::cos(vertices.at(0).a_projected_pos[2]), 1, 1e-5);
}

TEST(SymbolProjection, AMiddleGlyphOffTheLineIsHiddenAndTheEndsStay) {
    const LineLabelView view;
    // A corner the middle glyph is walked past is fine; here the line holds the two ends only
    // because the middle glyph's offset points beyond the line's far end.
    BucketSymbol symbol = lineLabel({1000, 4096}, {7000, 4096});
    symbol.glyphOffsets = {-10, 900, 10};
    DynamicVertices vertices;
    EXPECT_EQ(view.place(symbol, vertices), LineLabelResult::Placed);
    ASSERT_EQ(vertices.elements(), 12u);
    EXPECT_TRUE(std::isinf(vertices.at(4).a_projected_pos[0]));
    EXPECT_TRUE(std::isfinite(vertices.at(0).a_projected_pos[0]));
    EXPECT_TRUE(std::isfinite(vertices.at(8).a_projected_pos[0]));
}

TEST(SymbolProjection, ReprojectionKeepsFourVerticesPerGlyphAndHidesWhatCannotBeDrawn) {
    TransformState state;
    state.setSize({512, 512});
    state.setLatLngZoom({0, 0}, 0);
    const mat4 tileMatrix = tileMatrixFor(state, UnwrappedTileID(0, 0, 0));
    const ConstantSizeBinder size(16);

    BucketSymbol placed = lineLabel({1000, 4096}, {7000, 4096});
    BucketSymbol hidden = placed;
    hidden.hidden = true;
    BucketSymbol steep = lineLabel({4096, 1000}, {4100, 7000});
    steep.writingMode = static_cast<WritingModeType>(3);
    BucketSymbol vertical = lineLabel({4096, 1000}, {4100, 7000});
    vertical.writingMode = WritingModeType::Vertical;
    BucketSymbol flipped = lineLabel({7000, 5000}, {1000, 5000});
    // The vertical form after a horizontal label that was placed stays hidden.
    const std::vector<BucketSymbol> symbols{placed, hidden, steep, vertical, placed, vertical, flipped};

    DynamicVertices vertices;
    reprojectLabelsAlongLines(vertices, symbols, tileMatrix, false, false, true, OverscaledTileID(0, 0, 0),
                              size, state);
    ASSERT_EQ(vertices.elements(), symbols.size() * 12);
    auto shown = [&](std::size_t symbol) {
        return std::isfinite(vertices.at(symbol * 12).a_projected_pos[0]);
    };
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_FALSE(shown(2)) << "drawn by its vertical form";
    EXPECT_TRUE(shown(3));
    EXPECT_TRUE(shown(4));
    EXPECT_FALSE(shown(5));
    EXPECT_TRUE(shown(6));
    // The flipped label still reads left to right.
    EXPECT_LT(vertices.at(6 * 12).a_projected_pos[0], vertices.at(6 * 12 + 8).a_projected_pos[0]);
}

TEST(SymbolProjection, AnchorsUpTo256PixelsOutsideTheViewportAreStillPlaced) {
    TransformState state;
    state.setSize({512, 512});
    state.setLatLngZoom({0, 0}, 1);
    // The viewport's right edge runs through the middle of tile 1/1/0, at x = 4096.
    const mat4 tileMatrix = tileMatrixFor(state, UnwrappedTileID(1, 1, 0));
    const ConstantSizeBinder size(16);
    struct Case {
        std::int16_t x;
        bool shown;
    };
    // 256 pixels of a 512-pixel tile are 4096 tile units.
    for (const Case& c : {Case{8000, true}, Case{8300, false}}) {
        BucketSymbol symbol = lineLabel({static_cast<std::int16_t>(c.x - 500), 6000},
                                        {static_cast<std::int16_t>(c.x + 500), 6000});
        DynamicVertices vertices;
        reprojectLabelsAlongLines(vertices, {symbol}, tileMatrix, false, false, true,
                                  OverscaledTileID(1, 0, 0), size, state);
        ASSERT_EQ(vertices.elements(), 12u);
        EXPECT_EQ(std::isfinite(vertices.at(0).a_projected_pos[0]), c.shown) << c.x;
    }
}
