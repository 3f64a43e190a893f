/*
 * Checks the quads built from positioned icons and shaped text: their corners, atlas rectangles
 * and the values copied along with them. buildIconQuads turns an icon into one quad, or into a
 * grid of quads when the image has stretch zones and text fit is on. buildGlyphQuads makes one
 * quad for each drawable glyph of the lines it is given. The shaped text is assembled by hand, so
 * these tests don't depend on the shaper. Geometry that isn't finite must give an empty list
 * instead of bad corners.
 */
#include <vlr/text/positioned_icon.hpp>
#include <vlr/text/quads.hpp>

#include "text/glyph_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace vlr;
using style::AlignmentType;
using style::TextVariableAnchorType;

namespace {

// The tolerance is absolute, not relative. Turning by a quarter goes through sine and cosine in
// floats, so corners that should be whole numbers can be off by a little; the vertical text test
// widens it to 1e-4.
void expectPoint(const Point<float>& actual, float x, float y, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

// Fits only quads whose sides are parallel to the axes; turned quads must be checked corner by
// corner.
void expectCorners(const SymbolQuad& quad, float left, float top, float right, float bottom) {
    expectPoint(quad.tl, left, top);
    expectPoint(quad.tr, right, top);
    expectPoint(quad.bl, left, bottom);
    expectPoint(quad.br, right, bottom);
}

// A 20 × 10 icon at ratio 1, centred, with one stretch zone on each axis, sized to 40 × 20.
PositionedIcon stretchedIcon() {
    // The atlas place (100, 200) is far from zero, so a texture rectangle that forgot to add it
    // would show up at once.
    ImagePosition image = test::imagePosition(20, 10, 1.0f, 100, 200);
    image.stretchX = {{5.0f, 15.0f}};
    image.stretchY = {{3.0f, 7.0f}};
    PositionedIcon icon = positionIcon(image, {0, 0}, TextVariableAnchorType::Center);
    // positionIcon would give the 20 × 10 box of the image itself. Doubling it by hand stands for
    // a box already stretched, which makes the fixed and the stretched parts tell apart.
    icon.left = -20.0f;
    icon.right = 20.0f;
    icon.top = -10.0f;
    icon.bottom = 10.0f;
    return icon;
}

PlacedGlyph textGlyph(float x, float y, GlyphMetrics metrics, AtlasRect rect) {
    PlacedGlyph glyph;
    glyph.glyph = u'a';
    glyph.x = x;
    glyph.y = y;
    glyph.metrics = metrics;
    glyph.rect = rect;
    // A section other than the default 0, so that a quad which fails to copy it is noticed.
    glyph.sectionIndex = 3;
    return glyph;
}

ShapedText oneLine(std::vector<PlacedGlyph> glyphs, WritingModeType mode = WritingModeType::Horizontal) {
    ShapedText shaped;
    shaped.writingMode = mode;
    // The line offset is 0, so the glyph's own y is the sole vertical position.
    shaped.lines.push_back({std::move(glyphs), 0.0f});
    return shaped;
}

} // namespace

TEST(IconQuads, APlainIconIsOneQuadOfTheWholePaddedImage) {
    const PositionedIcon icon =
        positionIcon(test::imagePosition(20, 10, 2.0f, 5, 7), {0, 0}, TextVariableAnchorType::Center);
    // Both kinds must give the same geometry; isSDF is the one value that follows the kind.
    for (const SymbolContent kind : {SymbolContent::IconRGBA, SymbolContent::IconSDF}) {
        const SymbolQuads quads = buildIconQuads(icon, kind, false, 0.0f);
        ASSERT_EQ(quads.size(), 1u);
        const SymbolQuad& quad = quads[0];
        // The box -5..5 by -2.5..2.5 reaches one padding pixel (half a display pixel) further.
        expectCorners(quad, -5.5f, -3.0f, 5.5f, 3.0f);
        EXPECT_EQ(quad.tex, (AtlasRect{5, 7, 22, 12}));
        expectPoint(quad.pixelOffsetTL, 0, 0);
        expectPoint(quad.pixelOffsetBR, 0, 0);
        EXPECT_EQ(quad.isSDF, kind == SymbolContent::IconSDF);
        // Nothing in a plain icon has to keep a fixed size, so no smallest font scale applies.
        EXPECT_EQ(quad.minFontScaleX, 0.0f);
        EXPECT_EQ(quad.writingMode, WritingModeType::None);
        EXPECT_EQ(quad.sectionIndex, 0u);
    }
}

TEST(IconQuads, StretchZonesWithoutTextFitStretchTheWholeImage) {
    // The third argument says whether the icon is fitted to text. While it is false the zones are
    // ignored and the rectangle covers the whole padded image.
    const SymbolQuads quads = buildIconQuads(stretchedIcon(), SymbolContent::IconRGBA, false, 0.0f);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].tex, (AtlasRect{100, 200, 22, 12}));
}

TEST(IconQuads, OneZoneOnEachAxisGivesNineQuadsColumnByColumn) {
    const SymbolQuads quads = buildIconQuads(stretchedIcon(), SymbolContent::IconRGBA, true, 0.0f);
    ASSERT_EQ(quads.size(), 9u);
    // Cuts: x at image pixels -1, 5, 15, 21 with stretch 0, 0, 10, 10; y at -1, 3, 7, 11 with 0, 0, 4, 4.
    const std::uint16_t texX[] = {100, 106, 116};
    const std::uint16_t texW[] = {6, 10, 6};
    const std::uint16_t texY[] = {200, 204, 208};
    // A cut's place in the box is its share of the stretched length: 0 of 10 gives the left edge
    // -20, and 10 of 10 gives the right edge 20.
    const float boxX[] = {-20, -20, 20, 20};
    // A pixel offset is the fixed length up to the cut, less the cut's share of all fixed content.
    // At 15 the fixed length is 15 - 10 = 5 and the share is the full 10, giving -5; at 21 it is
    // 11 - 10 = 1.
    const float pixelX[] = {-1, 5, -5, 1};
    const float boxY[] = {-10, -10, 10, 10};
    const float pixelY[] = {-1, 3, -3, 1};
    for (std::size_t column = 0; column < 3; ++column) {
        for (std::size_t row = 0; row < 3; ++row) {
            SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
            // The quads run down a column before moving to the next, so the index is column * 3 +
            // row; swapping the two would compare the wrong parts.
            const SymbolQuad& quad = quads[column * 3 + row];
            EXPECT_EQ(quad.tex, (AtlasRect{texX[column], texY[row], texW[column], 4}));
            // The fixed parts take no room in the box and keep their pixels through the offsets.
            expectCorners(quad, boxX[column], boxY[row], boxX[column + 1], boxY[row + 1]);
            expectPoint(quad.pixelOffsetTL, pixelX[column], pixelY[row]);
            expectPoint(quad.pixelOffsetBR, pixelX[column + 1], pixelY[row + 1]);
            // Fixed content 10 × 6 in a 40 × 20 box.
            EXPECT_FLOAT_EQ(quad.minFontScaleX, 0.25f);
            EXPECT_FLOAT_EQ(quad.minFontScaleY, 0.3f);
        }
    }
}

TEST(IconQuads, TheContentBoxMovesTheStretchOffsets) {
    PositionedIcon icon = stretchedIcon();
    // The content box takes two pixels off the left and right and one off the top and bottom. Down
    // the image the fixed content is 9 - 1 - 4 = 4 pixels, where the whole image had 6.
    icon.image.content = style::ImageContent{2.0f, 1.0f, 18.0f, 9.0f};
    const SymbolQuads quads = buildIconQuads(icon, SymbolContent::IconRGBA, true, 0.0f);
    ASSERT_EQ(quads.size(), 9u);
    // Fixed offset 2 (the content starts before the zone), fixed content 18 - 2 - 10 = 6.
    expectPoint(quads[0].pixelOffsetTL, -1 - 2, -1 - 1);
    EXPECT_FLOAT_EQ(quads[0].minFontScaleX, 6.0f / 40.0f);
    EXPECT_FLOAT_EQ(quads[0].minFontScaleY, 4.0f / 20.0f);
}

TEST(IconQuads, RotationTurnsTheCorners) {
    const PositionedIcon icon =
        positionIcon(test::imagePosition(20, 10, 2.0f), {0, 0}, TextVariableAnchorType::Center);
    // The angle is in degrees and turns the padded box about the anchor. The corner (-5.5, -3)
    // goes to (3, -5.5), so tl still names the texture's corner and not the leftmost one on
    // screen.
    const SymbolQuads quads = buildIconQuads(icon, SymbolContent::IconRGBA, false, 90.0f);
    ASSERT_EQ(quads.size(), 1u);
    // (x, y) turns to (-y, x).
    expectPoint(quads[0].tl, 3.0f, -5.5f);
    expectPoint(quads[0].br, -3.0f, 5.5f);
}

TEST(IconQuads, NonFiniteGeometryGivesNoQuads) {
    const PositionedIcon icon =
        positionIcon(test::imagePosition(20, 10, 2.0f), {0, 0}, TextVariableAnchorType::Center);
    EXPECT_TRUE(buildIconQuads(icon, SymbolContent::IconRGBA, false, std::nanf("")).empty());
    EXPECT_TRUE(
        buildIconQuads(icon, SymbolContent::IconRGBA, false, std::numeric_limits<float>::infinity()).empty());
    // A content box outside every stretch zone leaves nothing to stretch.
    PositionedIcon outside = stretchedIcon();
    // The zone ends at 6 and the content starts at 10, so the stretched length across is 0. The
    // zone down the image still lies in the content, which shows that one axis without stretch is
    // enough to drop the whole icon.
    outside.image.stretchX = {{5.0f, 6.0f}};
    outside.image.content = style::ImageContent{10.0f, 0.0f, 18.0f, 10.0f};
    EXPECT_TRUE(buildIconQuads(outside, SymbolContent::IconRGBA, true, 0.0f).empty());
}

TEST(GlyphQuads, OneQuadPerGlyphWithAnAtlasPlace) {
    // Metrics 10 × 10 at left 0, top -6, advance 10; bitmap with border 18 × 18.
    const GlyphMetrics metrics{10, 10, 0, -6, 10};
    const ShapedText shaped =
        oneLine({textGlyph(-11, -17, metrics, {0, 0, 18, 18}), textGlyph(-1, -17, metrics, {0, 0, 0, 18}),
                 textGlyph(9, -17, metrics, {18, 0, 18, 18})});
    const SymbolQuads quads =
        buildGlyphQuads(shaped, 0.0f, AlignmentType::Viewport, false, {}, false, {2, 3});
    // The glyph without width in the atlas is left out.
    ASSERT_EQ(quads.size(), 2u);
    // x1 = (0 - 4) - 5, y1 = 6 - 4, 18 on each side; moved by (2 + x + 5, 3 + y).
    expectCorners(quads[0], -9 + 2 - 11 + 5, 2 + 3 - 17, 9 + 2 - 11 + 5, 20 + 3 - 17);
    expectCorners(quads[1], -9 + 2 + 9 + 5, 2 + 3 - 17, 9 + 2 + 9 + 5, 20 + 3 - 17);
    EXPECT_EQ(quads[1].tex, (AtlasRect{18, 0, 18, 18}));
    EXPECT_TRUE(quads[0].isSDF);
    EXPECT_EQ(quads[0].sectionIndex, 3u);
    EXPECT_EQ(quads[0].writingMode, WritingModeType::Horizontal);
    expectPoint(quads[0].glyphOffset, 0, 0);
}

TEST(GlyphQuads, AlongTheLineGlyphsKeepTheirOffsetApart) {
    const ShapedText shaped = oneLine({textGlyph(-11, -17, {10, 10, 0, -6, 10}, {0, 0, 18, 18})});
    const SymbolQuads mapAligned = buildGlyphQuads(shaped, 0.0f, AlignmentType::Map, true, {}, false, {2, 3});
    ASSERT_EQ(mapAligned.size(), 1u);
    // The glyph's place on the line, moved by half its advance, is kept outside the corners so
    // that each glyph can be set along the line on its own. The text offset (2, 3) is in neither
    // the corners nor this offset.
    expectPoint(mapAligned[0].glyphOffset, -11 + 5, -17);
    expectCorners(mapAligned[0], -9, 2, 9, 20);
    // Rotating with the viewport, a line label is placed as a point label.
    const SymbolQuads viewport =
        buildGlyphQuads(shaped, 0.0f, AlignmentType::Viewport, true, {}, false, {2, 3});
    ASSERT_EQ(viewport.size(), 1u);
    // Here the glyph's place is already in the corners, and a second copy in the offset would move
    // it twice.
    expectPoint(viewport[0].glyphOffset, 0, 0);
}

TEST(GlyphQuads, TextRotation) {
    // Left 9 less the border 4 and half the advance 5 is 0, and the glyph's x of -5 is cancelled
    // by the other half advance. The quad then reaches from (0, -8) to (18, 10), which makes the
    // turned corners easy to follow.
    const ShapedText shaped = oneLine({textGlyph(-5, 0, {10, 10, 9, 4, 10}, {0, 0, 18, 18})});
    const SymbolQuads straight =
        buildGlyphQuads(shaped, 0.0f, AlignmentType::Viewport, false, {}, false, {0, 0});
    const SymbolQuads turned =
        buildGlyphQuads(shaped, 90.0f, AlignmentType::Viewport, false, {}, false, {0, 0});
    ASSERT_EQ(straight.size(), 1u);
    ASSERT_EQ(turned.size(), 1u);
    // Unrotated, tl is (0, -8); a quarter turn maps (x, y) to (-y, x).
    expectPoint(straight[0].tl, 0, -8);
    expectPoint(turned[0].tl, 8, 0);
    expectPoint(turned[0].br, -10, 18);
    EXPECT_TRUE(
        buildGlyphQuads(shaped, std::nanf(""), AlignmentType::Viewport, false, {}, false, {0, 0}).empty());
}

TEST(GlyphQuads, UprightGlyphsTurnIntoVerticalText) {
    PlacedGlyph glyph = textGlyph(-12, -17, {23, 23, 0, -4, 24}, {0, 0, 31, 31});
    // Both flags are set by hand, the glyph's and the text's, because no shaper has run to set
    // them.
    glyph.upright = true;
    ShapedText shaped = oneLine({glyph}, WritingModeType::Vertical);
    shaped.hasUprightGlyphs = true;
    const SymbolQuads quads = buildGlyphQuads(shaped, 0.0f, AlignmentType::Viewport, false, {}, true, {0, 0});
    ASSERT_EQ(quads.size(), 1u);
    // Corners -16..15 by 0..31 about the half advance 12, turned a quarter and moved to (0, -17).
    expectPoint(quads[0].tl, -19, 16, 1e-4f);
    expectPoint(quads[0].tr, -19, -15, 1e-4f);
    expectPoint(quads[0].bl, 12, 16, 1e-4f);
    expectPoint(quads[0].br, 12, -15, 1e-4f);
    EXPECT_EQ(quads[0].writingMode, WritingModeType::Vertical);

    // Without vertical placement or a line, an upright glyph is placed as it is.
    const SymbolQuads flat = buildGlyphQuads(shaped, 0.0f, AlignmentType::Viewport, false, {}, false, {0, 0});
    ASSERT_EQ(flat.size(), 1u);
    // The same box without the turn, moved only by (0, -17).
    expectCorners(flat[0], -16, -17, 15, 14);
}

TEST(GlyphQuads, ImagesTakeTheirRatioAndKind) {
    PlacedGlyph glyph = textGlyph(0, -10, {20, 10, 1, -3, 20}, {4, 4, 42, 22});
    const std::string shop = "shop";
    // The glyph holds a pointer to the name, so the string must live as long as the shaped text is
    // used.
    glyph.imageID = &shop;
    glyph.scale = 0.5f;
    const ShapedText shaped = oneLine({glyph});
    ImageMap images;
    images.emplace("shop",
                   makeImmutable<style::Image::Impl>("shop", PremultipliedImage({40, 20}), 2.0f, true));
    const SymbolQuads quads =
        buildGlyphQuads(shaped, 0.0f, AlignmentType::Viewport, false, images, false, {0, 0});
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(quads[0].isSDF);
    // Border 1 / 2; half advance 5; the 42 × 22 rectangle at ratio 2 and scale 0.5.
    const float x1 = (1 - 0.5f) * 0.5f - 5;
    const float y1 = (3 - 0.5f) * 0.5f;
    // With x1 = -4.75 and y1 = 1.25, the quad reaches from (0.25, -8.75) to (10.75, -3.25). The
    // size is 42 / 2 * 0.5 by 22 / 2 * 0.5, so the padding pixels are drawn as well.
    expectCorners(quads[0], x1 + 5, y1 - 10, x1 + 10.5f + 5, y1 + 5.5f - 10);
    // An image the map no longer holds draws nothing.
    EXPECT_TRUE(buildGlyphQuads(shaped, 0.0f, AlignmentType::Viewport, false, {}, false, {0, 0}).empty());
}
