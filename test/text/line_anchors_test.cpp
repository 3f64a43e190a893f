#include <vlr/text/line_anchors.hpp>
#include <vlr/text/line_measure.hpp>
#include <vlr/text/max_angle.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

using namespace vlr;

namespace {

constexpr float degrees45 = std::numbers::pi_v<float> / 4;

// A text label of the given length, centred on its anchor; no icon; glyph size 24.
Anchors textAnchors(const GeometryCoordinates& line, float spacing, float labelLength,
                    float overscaling = 1.0f, float boxScale = 1.0f, float maxAngle = degrees45) {
    return lineAnchors(line, spacing, maxAngle, -labelLength / 2, labelLength / 2, 0.0f, 0.0f, 24.0f,
                       boxScale, overscaling);
}

std::vector<float> xs(const Anchors& anchors) {
    std::vector<float> result;
    for (const Anchor& anchor : anchors) {
        result.push_back(anchor.point.x);
    }
    return result;
}

} // namespace

TEST(LineAnchors, Spacing) {
    struct Case {
        const char* name;
        GeometryCoordinates line;
        float spacing;
        float labelLength;
        float overscaling;
        std::vector<float> x;
    };
    const Case cases[] = {
        // Offset fmod(50 + 48, 250) = 98: anchors 98, 348, 598 and 848 along the line.
        {"straight line", {{100, 100}, {1100, 100}}, 250, 100, 1, {198, 448, 698, 948}},
        // A spacing too close to the label's length grows to 90 + 25 = 115, from offset 93.
        {"spacing for a long label",
         {{100, 100}, {1100, 100}},
         100,
         90,
         1,
         {193, 308, 423, 538, 653, 768, 883, 998}},
        // A line from the tile edge keeps the rhythm across it: half a spacing at overscaling 1.
        {"continued line", {{0, 100}, {1000, 100}}, 250, 100, 1, {125, 375, 625, 875}},
        {"continued line overscaled", {{0, 100}, {1000, 100}}, 250, 100, 3, {125, 375, 625, 875}},
        // A line too short for the first place gets one at its middle.
        {"middle of a short line", {{1, 100}, {301, 100}}, 1000, 280, 1, {151}},
        // One starting on the tile edge does not: its neighbour tile labels it.
        {"no middle for a continued line", {{0, 100}, {300, 100}}, 1000, 280, 1, {}},
        {"label longer than the line", {{100, 100}, {200, 100}}, 250, 150, 1, {}},
        {"empty line", {}, 250, 100, 1, {}},
        // Within the tile only, though the line runs beyond it on both sides.
        {"outside the tile", {{-1000, 4000}, {9000, 4000}}, 2000, 100, 1, {1098, 3098, 5098, 7098}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Anchors anchors = textAnchors(c.line, c.spacing, c.labelLength, c.overscaling);
        EXPECT_EQ(xs(anchors), c.x);
        for (const Anchor& anchor : anchors) {
            EXPECT_EQ(anchor.point.y, c.line.front().y);
            EXPECT_EQ(anchor.angle, 0.0f);
            EXPECT_EQ(anchor.segment, 0u);
        }
    }
}

TEST(LineAnchors, ALineOfManyPointsAnchorsAsItsStraightEquivalent) {
    // Hundreds of points on a straight line place the anchors where its two ends alone do, each
    // on the segment that holds it.
    const auto dense = [](std::int16_t from, std::int16_t to, std::int16_t step) {
        GeometryCoordinates line;
        for (std::int16_t x = from; x <= to; x = static_cast<std::int16_t>(x + step)) {
            line.push_back({x, 100});
        }
        return line;
    };
    struct Case {
        const char* name;
        GeometryCoordinates line;
        float spacing;
        float labelLength;
        std::vector<float> x;
    };
    const Case cases[] = {
        {"every spacing", dense(1000, 7000, 20), 1000, 100, {1098, 2098, 3098, 4098, 5098, 6098}},
        {"the middle of a short line", dense(1, 1001, 5), 5000, 960, {501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.line.size(), 200u);
        const GeometryCoordinates ends{c.line.front(), c.line.back()};
        EXPECT_EQ(xs(textAnchors(ends, c.spacing, c.labelLength)), c.x);
        const Anchors anchors = textAnchors(c.line, c.spacing, c.labelLength);
        EXPECT_EQ(xs(anchors), c.x);
        const float step = static_cast<float>(c.line[1].x - c.line[0].x);
        for (const Anchor& anchor : anchors) {
            ASSERT_TRUE(anchor.segment);
            const GeometryCoordinate& start = c.line.at(*anchor.segment);
            EXPECT_LE(static_cast<float>(start.x), anchor.point.x);
            EXPECT_LE(anchor.point.x, static_cast<float>(start.x) + step);
        }
    }
}

TEST(LineAnchors, AnchorsStayInsideTheTile) {
    // A steep line across the whole tile and beyond, anchors every 100 units.
    const GeometryCoordinates line{{-3000, -2000}, {5000, 3000}, {12000, 9500}};
    const Anchors anchors = textAnchors(line, 100, 20);
    ASSERT_FALSE(anchors.empty());
    for (const Anchor& anchor : anchors) {
        EXPECT_GE(anchor.point.x, 0);
        EXPECT_LT(anchor.point.x, 8192);
        EXPECT_GE(anchor.point.y, 0);
        EXPECT_LT(anchor.point.y, 8192);
        EXPECT_EQ(anchor.point.x, std::round(anchor.point.x));
    }
    EXPECT_FLOAT_EQ(anchors.front().angle, std::atan2(5000.0f, 8000.0f));
    EXPECT_EQ(anchors.back().segment, 1u);
}

TEST(LineAnchors, TheLabelMustFitTheBends) {
    // A right angle in the middle of a 1,000-unit line.
    const GeometryCoordinates line{{1000, 1000}, {1500, 1000}, {1500, 1500}};
    // Spacing 112.5 from offset 98: eight places, of which the one 48 units past the corner has
    // the right angle under its 100 units of label.
    const auto at45 = textAnchors(line, 50, 100, 1, 1, degrees45);
    EXPECT_EQ(at45.size(), 7u);
    EXPECT_EQ(textAnchors(line, 50, 100, 1, 1, 100 * std::numbers::pi_v<float> / 180).size(), 8u);
    for (const Anchor& anchor : at45) {
        EXPECT_NE(anchor.point, (Point<float>{1500, 1048}));
    }
    // An icon alone bends freely: there are no glyphs.
    EXPECT_EQ(lineAnchors(line, 50, degrees45, 0, 0, -50, 50, 24, 1, 1).size(), 8u);
}

TEST(LineAnchors, ANegativeTextSizeStaysOnTheLine) {
    // A negative box scale makes the label's length and its angle window negative.
    const GeometryCoordinates line{{100, 100}, {1100, 100}, {1100, 600}};
    for (const Anchor& anchor : textAnchors(line, 250, 100, 1, -1)) {
        EXPECT_LT(*anchor.segment, 2u);
    }
    EXPECT_TRUE(centerLineAnchor(line, degrees45, -50, 50, 0, 0, 24, -1));
}

TEST(LineAnchors, NonFiniteOrStallingInputGivesNoAnchors) {
    const GeometryCoordinates line{{100, 100}, {1100, 100}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(textAnchors(line, nan, 100).empty());
    EXPECT_TRUE(textAnchors(line, inf, 100).empty());
    EXPECT_TRUE(textAnchors(line, 250, nan).empty());
    EXPECT_TRUE(textAnchors(line, 250, 100, inf).empty());
    EXPECT_TRUE(textAnchors(line, 250, 100, 1, nan).empty());
    EXPECT_TRUE(textAnchors(line, 250, 100, 1, 1, nan).empty());
    // Without a label a spacing of 0 or less would mark the same place for ever.
    EXPECT_TRUE(textAnchors(line, 0, 0).empty());
    EXPECT_TRUE(textAnchors(line, -4, 0).empty());
    EXPECT_TRUE(resampleLineAnchors(line, false, false, 0, 0, 0, 1, 0).empty());
}

TEST(LineAnchors, SpacingKeepsAnchorsApart) {
    // A label of no size with a spacing far below a tile unit: anchors one unit apart, not a
    // million along the line.
    const GeometryCoordinates line{{100, 100}, {1100, 100}};
    const Anchors anchors = lineAnchors(line, 1e-3f, degrees45, 0, 0, 0, 0, 24, 1, 1);
    ASSERT_GE(anchors.size(), 999u);
    ASSERT_LE(anchors.size(), 1001u);
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        EXPECT_EQ(anchors[i].point.x - anchors[i - 1].point.x, 1.0f);
    }

    // Beyond 2^24 units along a line the float distance no longer grows by one unit: the walk
    // stops there instead of marking the same place for ever.
    GeometryCoordinates zigzag;
    for (int i = 0; i < 600; ++i) {
        zigzag.push_back({static_cast<std::int16_t>(i % 2 == 0 ? -32768 : 32767), 100});
    }
    EXPECT_TRUE(resampleLineAnchors(zigzag, true, false, 33554432.0f, 1.0f, 0, 1, 0).empty());
}

TEST(LineAnchors, CenterAnchor) {
    const GeometryCoordinates line{{0, 0}, {100, 0}, {100, 60}};
    // An icon without text: the bend test is off.
    const auto icon = centerLineAnchor(line, degrees45, 0, 0, -10, 10, 24, 1);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->point, (Point<float>{80, 0}));
    EXPECT_EQ(icon->segment, 0u);
    // A label near the corner with a 45 degree limit does not fit; a short one does.
    EXPECT_FALSE(centerLineAnchor(line, degrees45, -30, 30, 0, 0, 24, 1));
    EXPECT_TRUE(centerLineAnchor(line, degrees45, -5, 5, 0, 0, 24, 1));

    const GeometryCoordinates straight{{0, 0}, {100, 0}};
    // Longer than the line: the icon still sits in the middle, the text's walk back runs out.
    const auto longIcon = centerLineAnchor(straight, degrees45, 0, 0, -150, 150, 24, 1);
    ASSERT_TRUE(longIcon);
    EXPECT_EQ(longIcon->point, (Point<float>{50, 0}));
    EXPECT_FALSE(centerLineAnchor(straight, degrees45, -150, 150, 0, 0, 24, 1));

    EXPECT_FALSE(centerLineAnchor({{5, 5}, {5, 5}}, degrees45, 0, 0, -1, 1, 24, 1));
    EXPECT_FALSE(centerLineAnchor({{5, 5}}, degrees45, 0, 0, -1, 1, 24, 1));
    EXPECT_FALSE(centerLineAnchor(straight, degrees45, 0, 0, -1, std::nanf(""), 24, 1));
}

TEST(MaxAngle, CornersUnderTheLabel) {
    const GeometryCoordinates corner{{1000, 1000}, {1500, 1000}, {1500, 1500}};
    const Anchor nearCorner{{1490, 1000}, 0.0f, 0u};
    struct Case {
        const char* name;
        Anchor anchor;
        float labelLength;
        float windowSize;
        float maxAngle;
        bool fits;
    };
    const float pi = std::numbers::pi_v<float>;
    const Case cases[] = {
        {"right angle against 45 degrees", nearCorner, 100, 100, pi / 4, false},
        {"right angle against 100 degrees", nearCorner, 100, 100, 100 * pi / 180, true},
        {"corner beyond the label", {{1200, 1000}, 0.0f, 0u}, 100, 100, pi / 4, true},
        {"no segment always fits", {{1490, 1000}, 0.0f, std::nullopt}, 100, 100, 0, true},
        {"the line starts too soon", {{1010, 1000}, 0.0f, 0u}, 100, 100, pi, false},
        {"the line ends too soon", {{1500, 1490}, 0.0f, 1u}, 100, 100, pi, false},
        {"a segment the line lacks", {{1500, 1490}, 0.0f, 2u}, 10, 100, pi, false},
        {"a negative window holds no corner", nearCorner, 100, -1, pi / 4, true},
        // At the end of the line's last segment, where the walks would read past the line.
        {"a label of no length", {{1500, 1500}, 0.0f, 1u}, 0, 100, pi / 4, true},
        {"a label of negative length", {{1500, 1500}, 0.0f, 1u}, -10, 100, pi / 4, true},
        {"a label of no finite length", {{1500, 1490}, 0.0f, 1u}, std::nanf(""), 100, pi / 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labelFitsMaxAngle(corner, c.anchor, c.labelLength, c.windowSize, c.maxAngle), c.fits);
    }
}

TEST(MaxAngle, TheWindowForgetsCornersBehindIt) {
    // Zigzag: bends of about 60 degrees every 100 units, alternating.
    GeometryCoordinates zigzag;
    for (int i = 0; i <= 20; ++i) {
        zigzag.push_back(
            {static_cast<std::int16_t>(1000 + 87 * i), static_cast<std::int16_t>(1000 + (i % 2) * 50)});
    }
    const Anchor middle{{1000 + 87 * 10 + 40, 1025}, 0.0f, 10u};
    const float bend = std::atan2(50.0f, 87.0f) * 2;
    // A window that holds one corner at a time sees one bend; a longer one sums them.
    EXPECT_TRUE(labelFitsMaxAngle(zigzag, middle, 1000, 50, bend * 1.01f));
    EXPECT_FALSE(labelFitsMaxAngle(zigzag, middle, 1000, 150, bend * 1.01f));
    EXPECT_TRUE(labelFitsMaxAngle(zigzag, middle, 1000, 150, bend * 2.01f));
}

TEST(MaxAngle, ALongLabelOverHundredsOfCorners) {
    // Small bends every 10 units: a label of 3,000 units walks over about 300 of them.
    GeometryCoordinates zigzag;
    for (int i = 0; i <= 400; ++i) {
        zigzag.push_back(
            {static_cast<std::int16_t>(1000 + 10 * i), static_cast<std::int16_t>(1000 + (i % 2) * 2)});
    }
    const Anchor middle{{1000 + 10 * 200 + 5, 1001}, 0.0f, 200u};
    const float bend = std::atan2(2.0f, 10.0f) * 2;
    GeometryCoordinates spiked = zigzag;
    // Far along the walk, 120 corners past the anchor.
    spiked[320].y = 1100;
    struct Case {
        const char* name;
        const GeometryCoordinates& line;
        float labelLength;
        float windowSize;
        float maxAngle;
        bool fits;
    };
    const Case cases[] = {
        {"one corner at a time", zigzag, 3000, 5, bend * 1.01f, true},
        {"two corners at a time", zigzag, 3000, 15, bend * 1.01f, false},
        {"a spike far along the line", spiked, 3000, 5, bend * 1.01f, false},
        {"the line too short for the label", zigzag, 4100, 5, bend * 1.01f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labelFitsMaxAngle(c.line, middle, c.labelLength, c.windowSize, c.maxAngle), c.fits);
    }
}

TEST(MaxAngle, EveryHeadingBendsByTheSmallerAngleOfItsTurn) {
    // Headings on both sides of the direction where the segment angles jump by a full turn, and
    // turns either way: the bend is the angle between the two segments, never a full turn more.
    const double degree = std::numbers::pi / 180;
    const double headings[] = {0, 45, 90, 135, 179, 180, -179, -135, -90, -45, -1};
    const double turns[] = {-170, -90, -30, 0, 30, 90, 170};
    const Point<double> corner{4000, 4000};
    for (const double heading : headings) {
        for (const double turn : turns) {
            SCOPED_TRACE(testing::Message() << "heading " << heading << ", turn " << turn);
            const auto at = [&](double angle, double length) {
                return GeometryCoordinate{
                    static_cast<std::int16_t>(std::lround(corner.x + length * std::cos(angle * degree))),
                    static_cast<std::int16_t>(std::lround(corner.y + length * std::sin(angle * degree)))};
            };
            const GeometryCoordinate from = at(heading + 180, 400);
            const GeometryCoordinate to = at(heading + turn, 400);
            const GeometryCoordinates line{from, {4000, 4000}, to};
            // The angle between the segments as the points stand, from their dot product.
            const double ux = 4000.0 - from.x;
            const double uy = 4000.0 - from.y;
            const double vx = to.x - 4000.0;
            const double vy = to.y - 4000.0;
            const double bend = std::acos(
                std::clamp((ux * vx + uy * vy) / std::hypot(ux, uy) / std::hypot(vx, vy), -1.0, 1.0));
            const double length = std::hypot(ux, uy);
            const Anchor nearCorner{
                {static_cast<float>(4000.0 - 5 * ux / length), static_cast<float>(4000.0 - 5 * uy / length)},
                0.0f,
                0u};
            EXPECT_TRUE(labelFitsMaxAngle(line, nearCorner, 100, 100, static_cast<float>(bend + 0.001)));
            if (bend > 0.001) {
                EXPECT_FALSE(labelFitsMaxAngle(line, nearCorner, 100, 100, static_cast<float>(bend - 0.001)));
            }
        }
    }
}

TEST(LineMeasure, TileCoordinatesAreCutTowardsZeroAndClamped) {
    struct Case {
        float x;
        float y;
        GeometryCoordinate cut;
    };
    const Case cases[] = {
        {0.0f, -0.0f, {0, 0}},
        {0.5f, -0.5f, {0, 0}},
        {1.9f, -1.9f, {1, -1}},
        {4096.25f, -4096.75f, {4096, -4096}},
        {32766.9f, -32767.9f, {32766, -32767}},
        {32767.0f, -32768.0f, {32767, -32768}},
        {32767.5f, -32768.9f, {32767, -32768}},
        {1e9f, -1e9f, {32767, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(detail::truncateToTileCoordinate({c.x, c.y}), c.cut);
        EXPECT_EQ(detail::truncateToTileCoordinate({c.y, c.x}), (GeometryCoordinate{c.cut.y, c.cut.x}));
    }
}
