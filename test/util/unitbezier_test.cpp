/*
 * Checks that solveX finds the curve parameter t for a given x, by feeding t back through
 * sampleCurveX, and that the polynomial coefficients follow from the two control points.
 */
#include <vlr/util/unitbezier.hpp>

#include <gtest/gtest.h>

#include <cmath>

using vlr::util::UnitBezier;

TEST(UnitBezier, SolveXInvertsTheXPolynomial) {
    const UnitBezier curves[] = {
        UnitBezier::fromControlPoints(0, 0, 1, 1),
        UnitBezier::fromControlPoints(0.25, 0.1, 0.25, 1),
        UnitBezier::fromControlPoints(0.42, 0, 0.58, 1),
        // Flat at both ends, so Newton's method gives up and bisection takes over.
        UnitBezier::fromControlPoints(1, 0, 0, 1),
    };
    for (const auto& curve : curves) {
        for (double x = 0.0; x <= 1.0; x += 0.05) {
            const double t = curve.solveX(x, 1e-6);
            EXPECT_NEAR(curve.sampleCurveX(t), x, 1e-6) << "x " << x;
            EXPECT_GE(t, 0.0);
            EXPECT_LE(t, 1.0);
        }
    }
}

TEST(UnitBezier, ZeroToleranceStillEnds) {
    const auto curve = UnitBezier::fromControlPoints(1, 0, 0, 1);
    const double t = curve.solveX(0.3, 0.0);
    EXPECT_NEAR(curve.sampleCurveX(t), 0.3, 1e-12);
}

TEST(UnitBezier, ControlPointsGiveTheCoefficients) {
    const auto curve = UnitBezier::fromControlPoints(0.25, 0.1, 0.25, 1);
    // With both control points at x = 0.25, cx is 3 * 0.25 = 0.75, bx is 3 * (0.25 - 0.25) - 0.75
    // = -0.75 and ax is 1 - 0.75 + 0.75 = 1.
    EXPECT_DOUBLE_EQ(curve.cx, 0.75);
    EXPECT_DOUBLE_EQ(curve.bx, -0.75);
    EXPECT_DOUBLE_EQ(curve.ax, 1.0);
    EXPECT_DOUBLE_EQ(curve.cy, 0.3);
    EXPECT_DOUBLE_EQ(curve.by, 2.4);
    EXPECT_DOUBLE_EQ(curve.ay, -1.7);
    EXPECT_NEAR(curve.solve(0.5, 1e-6), 0.8024033877399112, 1e-5);
}
