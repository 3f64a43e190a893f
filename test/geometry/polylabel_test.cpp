#include <vlr/geometry/polylabel.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vlr;

namespace {

// The best inside point of a fine grid over the outer ring's box.
double bruteForceBest(const GeometryCollection& polygon, double step) {
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto& p : polygon.front()) {
        minX = std::min(minX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxX = std::max(maxX, double(p.x));
        maxY = std::max(maxY, double(p.y));
    }
    double best = 0;
    for (double x = minX; x <= maxX; x += step) {
        for (double y = minY; y <= maxY; y += step) {
            best = std::max(best, signedDistanceToPolygon({x, y}, polygon));
        }
    }
    return best;
}

} // namespace

TEST(Polylabel, SignedDistanceIsPositiveInsideAndNegativeOutsideAndInHoles) {
    const GeometryCollection square{{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}},
                                    {{40, 40}, {60, 40}, {60, 60}, {40, 60}, {40, 40}}};
    EXPECT_DOUBLE_EQ(signedDistanceToPolygon({20, 50}, square), 20);
    EXPECT_DOUBLE_EQ(signedDistanceToPolygon({50, 50}, square), -10);
    EXPECT_DOUBLE_EQ(signedDistanceToPolygon({-30, 50}, square), -30);
}

TEST(Polylabel, FindsThePoleOfShapesWithinThePrecision) {
    struct Case {
        const char* name;
        GeometryCollection polygon;
    };
    const Case cases[] = {
        {"square", {{{0, 0}, {400, 0}, {400, 400}, {0, 400}, {0, 0}}}},
        {"L shape", {{{0, 0}, {600, 0}, {600, 150}, {150, 150}, {150, 800}, {0, 800}, {0, 0}}}},
        {"ring with a hole",
         {{{0, 0}, {800, 0}, {800, 800}, {0, 800}, {0, 0}},
          {{200, 200}, {600, 200}, {600, 600}, {200, 600}, {200, 200}}}},
        {"thin diagonal", {{{0, 0}, {30, 0}, {1000, 970}, {1000, 1000}, {970, 1000}, {0, 30}, {0, 0}}}},
    };
    for (const Case& c : cases) {
        const Point<double> pole = poleOfInaccessibility(c.polygon, 16);
        const double found = signedDistanceToPolygon(pole, c.polygon);
        EXPECT_GT(found, 0) << c.name;
        EXPECT_GE(found, bruteForceBest(c.polygon, 4) - 16) << c.name;
    }
}

TEST(Polylabel, DegeneratePolygonsGiveACornerOfTheirBox) {
    EXPECT_EQ(poleOfInaccessibility({{{5, 5}, {50, 5}, {90, 5}}}, 16), (Point<double>{5, 5}));
    EXPECT_EQ(poleOfInaccessibility({}, 16), (Point<double>{0, 0}));
    EXPECT_EQ(poleOfInaccessibility({{}}, 16), (Point<double>{0, 0}));
}

TEST(Polylabel, AManyVertexPolygonIsSolvedWithoutScanningEveryCell) {
    // 60,000 vertices on a circle of radius 4000: the pole is the centre.
    GeometryCoordinates ring;
    const int n = 60000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        ring.push_back({static_cast<std::int16_t>(std::lround(4096 + 4000 * std::cos(a))),
                        static_cast<std::int16_t>(std::lround(4096 + 4000 * std::sin(a)))});
    }
    ring.push_back(ring.front());
    const Point<double> pole = poleOfInaccessibility({ring}, 16);
    EXPECT_NEAR(pole.x, 4096, 20);
    EXPECT_NEAR(pole.y, 4096, 20);
}
