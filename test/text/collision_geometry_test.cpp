#include <vlr/text/collision_geometry.hpp>
#include <vlr/text/shaping.hpp>

#include "text/glyph_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlr;

namespace {

const IndexedSubfeature feature(7, "roads", "labels", 3);

ShapedText textBox(float top, float bottom, float left, float right) {
    ShapedText shaped;
    shaped.top = top;
    shaped.bottom = bottom;
    shaped.left = left;
    shaped.right = right;
    return shaped;
}

// A text box of 100 × 20 centred on an anchor in the middle of a long straight line.
CollisionGeometry alongLine(const GeometryCoordinates& line, const Anchor& anchor, float overscaling) {
    return CollisionGeometry(line, anchor, textBox(-10, 10, -50, 50), 0.0f, true, feature, 1.0f, overscaling,
                             0.0f);
}

const GeometryCoordinates longLine{{0, 1000}, {4000, 1000}};
const Anchor middle{{2000, 1000}, 0.0f, 0u};

void expectBox(const CollisionBox& box, float x1, float y1, float x2, float y2) {
    EXPECT_FLOAT_EQ(box.x1, x1);
    EXPECT_FLOAT_EQ(box.y1, y1);
    EXPECT_FLOAT_EQ(box.x2, x2);
    EXPECT_FLOAT_EQ(box.y2, y2);
}

} // namespace

TEST(CollisionGeometry, AnEmptyLabelTakesNoPart) {
    const CollisionGeometry geometry({}, middle, textBox(0, 0, 0, 0), 2.0f, false, feature, 1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(geometry.boxes.empty());
}

TEST(CollisionGeometry, APointLabelHasOnePaddedBox) {
    const CollisionGeometry geometry({}, middle, textBox(-10, 10, -50, 50), 2.0f, false, feature, 2.0f, 1.0f,
                                     0.0f);
    ASSERT_EQ(geometry.boxes.size(), 1u);
    const CollisionBox& box = geometry.boxes[0];
    expectBox(box, -102, -22, 102, 22);
    EXPECT_EQ(box.anchor, middle.point);
    EXPECT_EQ(box.signedDistanceFromAnchor, 0.0f);
    EXPECT_FALSE(geometry.alongLine);
    // The feature index record goes with it, with its own names.
    ASSERT_NE(geometry.indexedFeature, nullptr);
    EXPECT_EQ(geometry.indexedFeature->index, 7u);
    EXPECT_EQ(geometry.indexedFeature->sortIndex, 3u);
    EXPECT_EQ(geometry.indexedFeature->sourceLayerName.get(), "roads");
    EXPECT_EQ(geometry.indexedFeature->bucketLeaderID.get(), "labels");
    EXPECT_NE(&geometry.indexedFeature->sourceLayerName.get(), &feature.sourceLayerName.get());
}

TEST(CollisionGeometry, CirclesAlongTheLine) {
    // Box size 20, step 10, 10 boxes; 5 pitch-padding boxes on each side at overscaling 1, and
    // floor(1.4 × 10 × 0.5) = 7 at overscaling 2.
    struct Case {
        float overscaling;
        std::size_t boxes;
        float firstX;
        float lastX;
    };
    const Case cases[] = {
        {1.0f, 20, 1860, 2140},
        {2.0f, 24, 1820, 2180},
        // Drawn smaller than its data, floor(0.6 × 10 × 0.5) = 3.
        {0.5f, 16, 1900, 2100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overscaling);
        const CollisionGeometry geometry = alongLine(longLine, middle, c.overscaling);
        EXPECT_TRUE(geometry.alongLine);
        ASSERT_EQ(geometry.boxes.size(), c.boxes);
        EXPECT_FLOAT_EQ(geometry.boxes.front().anchor.x, c.firstX);
        EXPECT_FLOAT_EQ(geometry.boxes.back().anchor.x, c.lastX);
        for (const CollisionBox& box : geometry.boxes) {
            expectBox(box, -10, -10, 10, 10);
            EXPECT_EQ(box.anchor.y, 1000.0f);
        }
    }
    // Far smaller, the padding count turns negative and eats into the label itself.
    EXPECT_TRUE(alongLine(longLine, middle, 1.0f / 32).boxes.empty());

    // A step apart over the label, twice that beyond its ends; the box at the anchor, and those
    // within a step of it, have no distance.
    const CollisionGeometry geometry = alongLine(longLine, middle, 1.0f);
    const float expectedX[] = {1860, 1880, 1900, 1920, 1940, 1960, 1970, 1980, 1990, 2000,
                               2010, 2020, 2030, 2040, 2050, 2060, 2080, 2100, 2120, 2140};
    const float expectedDistance[] = {-112, -96, -80, -64, -48, -32, -24, -16, -8, 0,
                                      8,    16,  24,  32,  40,  48,  64,  80,  96, 112};
    for (std::size_t i = 0; i < geometry.boxes.size(); ++i) {
        EXPECT_FLOAT_EQ(geometry.boxes[i].anchor.x, expectedX[i]) << i;
        EXPECT_FLOAT_EQ(geometry.boxes[i].signedDistanceFromAnchor, expectedDistance[i]) << i;
    }
}

TEST(CollisionGeometry, CirclesFollowTheLineAroundCorners) {
    const GeometryCoordinates corner{{1000, 1000}, {2000, 1000}, {2000, 2000}};
    const CollisionGeometry geometry = alongLine(corner, {{1990, 1000}, 0.0f, 0u}, 1.0f);
    ASSERT_EQ(geometry.boxes.size(), 20u);
    EXPECT_EQ(geometry.boxes.front().anchor, (Point<float>{1850, 1000}));
    EXPECT_EQ(geometry.boxes.back().anchor, (Point<float>{2000, 1130}));
}

TEST(CollisionGeometry, TheLineMustHoldTheLabel) {
    // The walk back runs out of line more than half a label before the anchor.
    EXPECT_TRUE(alongLine({{1980, 1000}, {4000, 1000}}, middle, 1.0f).boxes.empty());
    // A line too short behind and ahead: only the boxes that fit, from 110 back to 60 ahead.
    const CollisionGeometry shortLine = alongLine({{1900, 1000}, {2060, 1000}}, middle, 1.0f);
    ASSERT_EQ(shortLine.boxes.size(), 14u);
    EXPECT_FLOAT_EQ(shortLine.boxes.front().anchor.x, 1900);
    EXPECT_FLOAT_EQ(shortLine.boxes.back().anchor.x, 2060);
    // No height, or no line to follow.
    EXPECT_TRUE(CollisionGeometry(longLine, middle, textBox(0, 0, -50, 50), 0.0f, true, feature, 1, 1, 0)
                    .boxes.empty());
    EXPECT_TRUE(alongLine({}, middle, 1.0f).boxes.empty());
    EXPECT_TRUE(alongLine(longLine, {{2000, 1000}, 0.0f, 1u}, 1.0f).boxes.empty());
}

TEST(CollisionGeometry, ARepeatedPointPlacesItsBoxOnThePoint) {
    // The walk back ends on the first point, the start of a segment of length 0, exactly where
    // the first box goes: its place along the segment would be 0 / 0.
    const GeometryCoordinates repeated{{0, 1000}, {0, 1000}, {4000, 1000}};
    const CollisionGeometry geometry = alongLine(repeated, {{40, 1000}, 0.0f, 1u}, 1.0f);
    ASSERT_EQ(geometry.boxes.size(), 15u);
    EXPECT_EQ(geometry.boxes.front().anchor, (Point<float>{0, 1000}));
    for (const CollisionBox& box : geometry.boxes) {
        EXPECT_TRUE(std::isfinite(box.anchor.x));
        EXPECT_EQ(box.anchor.y, 1000.0f);
    }
}

TEST(CollisionGeometry, IconBoxes) {
    ImagePosition image = test::imagePosition(20, 10);
    PositionedIcon icon = positionIcon(image, {0, 0}, style::TextVariableAnchorType::Center);
    const Padding padding(1, 2, 3, 4);
    {
        const CollisionGeometry geometry({}, middle, icon, padding, feature, 2.0f, 0.0f);
        ASSERT_EQ(geometry.boxes.size(), 1u);
        expectBox(geometry.boxes[0], -20 - 4, -10 - 1, 20 + 2, 10 + 3);
        EXPECT_FALSE(geometry.alongLine);
    }
    {
        SCOPED_TRACE("rotated by 45 degrees");
        const CollisionGeometry geometry({}, middle, icon, Padding(), feature, 1.0f, 45.0f);
        ASSERT_EQ(geometry.boxes.size(), 1u);
        // The box around the turned 20 × 10 box: (10 + 5) × cos 45° on each side.
        const float half = 15.0f * std::sqrt(0.5f);
        const CollisionBox& box = geometry.boxes[0];
        EXPECT_NEAR(box.x1, -half, 1e-4);
        EXPECT_NEAR(box.y1, -half, 1e-4);
        EXPECT_NEAR(box.x2, half, 1e-4);
        EXPECT_NEAR(box.y2, half, 1e-4);
    }
    {
        SCOPED_TRACE("content box insets");
        ImagePosition content = image;
        content.content = style::ImageContent{2, 1, 18, 9};
        const PositionedIcon insets = positionIcon(content, {0, 0}, style::TextVariableAnchorType::Center);
        const CollisionGeometry geometry({}, middle, insets, Padding(), feature, 2.0f, 0.0f);
        ASSERT_EQ(geometry.boxes.size(), 1u);
        expectBox(geometry.boxes[0], -20 - 4, -10 - 2, 20 + 4, 10 + 2);
    }
    {
        SCOPED_TRACE("text fit");
        ImagePosition fitted = image;
        fitted.content = style::ImageContent{0, 0, 20, 10};
        fitted.textFitWidth = style::TextFit::proportional;
        fitted.textFitHeight = style::TextFit::proportional;
        PositionedIcon wide = positionIcon(fitted, {0, 0}, style::TextVariableAnchorType::Center);
        wide.top = -20;
        wide.bottom = 20;
        const CollisionGeometry geometry({}, middle, wide, Padding(), feature, 1.0f, 0.0f);
        ASSERT_EQ(geometry.boxes.size(), 1u);
        // The width follows the 40 of height at the content's aspect 2.
        expectBox(geometry.boxes[0], -40, -20, 40, 20);
        // One text-fit value alone leaves the box as it is.
        wide.image.textFitHeight.reset();
        const CollisionGeometry one({}, middle, wide, Padding(), feature, 1.0f, 0.0f);
        ASSERT_EQ(one.boxes.size(), 1u);
        expectBox(one.boxes[0], -10, -20, 10, 20);
    }
    EXPECT_TRUE(CollisionGeometry({}, middle, std::nullopt, padding, feature, 1.0f, 0.0f).boxes.empty());
}

TEST(CollisionGeometry, NonFiniteInputGivesNoBoxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ShapedText box = textBox(-10, 10, -50, 50);
    EXPECT_TRUE(CollisionGeometry({}, middle, box, 2.0f, false, feature, 1.0f, 1.0f, nan).boxes.empty());
    EXPECT_TRUE(CollisionGeometry({}, middle, box, inf, false, feature, 1.0f, 1.0f, 0.0f).boxes.empty());
    EXPECT_TRUE(CollisionGeometry({}, middle, box, 2.0f, false, feature, nan, 1.0f, 0.0f).boxes.empty());
    EXPECT_TRUE(
        CollisionGeometry({}, middle, textBox(nan, 10, -50, 50), 2.0f, false, feature, 1.0f, 1.0f, 0.0f)
            .boxes.empty());
    EXPECT_TRUE(alongLine(longLine, middle, nan).boxes.empty());
    // log2 of 0 is minus infinity: no count of pitch-padding boxes.
    EXPECT_TRUE(alongLine(longLine, middle, 0.0f).boxes.empty());
    EXPECT_TRUE(alongLine(longLine, {{nan, 1000}, 0.0f, 0u}, 1.0f).boxes.empty());
    // A label ten million glyph units long (letters spaced far apart) at a tiny size fits the
    // line, but in two million circles.
    const GeometryCoordinates tileLine{{0, 4000}, {8000, 4000}};
    const Anchor onTileLine{{4000, 4000}, 0.0f, 0u};
    EXPECT_TRUE(CollisionGeometry(tileLine, onTileLine, textBox(-10, 10, -5e6f, 5e6f), 0.0f, true, feature,
                                  1e-4f, 1.0f, 0.0f)
                    .boxes.empty());
    // Under the bound a label of a thousand steps, with its pitch padding, is all circles.
    EXPECT_EQ(CollisionGeometry(tileLine, onTileLine, textBox(-10, 10, -5e3f, 5e3f), 0.0f, true, feature,
                                1e-1f, 1.0f, 0.0f)
                  .boxes.size(),
              2000u);
    // Finite sizes whose products overflow.
    EXPECT_TRUE(CollisionGeometry({}, middle, textBox(-1e30f, 1e30f, -1e30f, 1e30f), 0.0f, false, feature,
                                  1e30f, 1.0f, 0.0f)
                    .boxes.empty());
    PositionedIcon icon =
        positionIcon(test::imagePosition(20, 10), {0, 0}, style::TextVariableAnchorType::Center);
    EXPECT_TRUE(CollisionGeometry({}, middle, icon, Padding(nan), feature, 1.0f, 0.0f).boxes.empty());
    EXPECT_TRUE(CollisionGeometry({}, middle, icon, Padding(), feature, 1.0f, inf).boxes.empty());
}
