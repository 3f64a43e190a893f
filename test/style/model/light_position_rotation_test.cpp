/*
 * Checks two small value types against tables of cases. A light position keeps the three numbers
 * it is given exactly and derives a point in space from them; a rotation folds an angle in degrees
 * into the range from 0 up to, but not including, 360.
 */
#include <vlr/style/position.hpp>
#include <vlr/style/rotation.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vlr::style::LightPosition;
using vlr::style::Rotation;

TEST(LightPosition, CartesianPositionFollowsTheAngles) {
    struct Case {
        float radial, azimuthal, polar;
        float x, y, z;
    };
    // The rows fit x = r·cos(a + 90)·sin(p), y = r·sin(a + 90)·sin(p) and z = r·cos(p). In the
    // first, a + 90 is 300, so x is 1.15 × 0.5 × 0.5 = 0.2875.
    const Case cases[] = {
        {1.15f, 210.0f, 30.0f, 0.2875002f, -0.4979645f, 0.9959292f},
        // Azimuth 0 at the horizon points north.
        {1.0f, 0.0f, 90.0f, 0.0f, 1.0f, 0.0f},
        {2.0f, 90.0f, 90.0f, -2.0f, 0.0f, 0.0f},
        {3.0f, 45.0f, 0.0f, 0.0f, 0.0f, 3.0f},
    };
    for (const auto& c : cases) {
        const LightPosition position(c.radial, c.azimuthal, c.polar);
        EXPECT_EQ(position.radial, c.radial);
        EXPECT_EQ(position.azimuthal, c.azimuthal);
        EXPECT_EQ(position.polar, c.polar);
        EXPECT_NEAR(position.x, c.x, 1e-6);
        EXPECT_NEAR(position.y, c.y, 1e-6);
        EXPECT_NEAR(position.z, c.z, 1e-6);
    }
}

TEST(Rotation, AngleIsKeptWithinOneTurn) {
    struct Case {
        double degrees;
        double expected;
    };
    // -1e-20 plus 360 rounds to 360 itself, which must still come out as 0.
    const Case cases[] = {
        {0, 0},   {359.5, 359.5}, {360, 0},  {-90, 270},  {725, 5},
        {720, 0}, {-360, 0},      {-720, 0}, {-1e-20, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        const double angle = Rotation(c.degrees).getAngle();
        EXPECT_EQ(angle, c.expected) << c.degrees;
        // EXPECT_EQ takes -0.0 for 0.0, so the sign needs a check of its own.
        EXPECT_FALSE(std::signbit(angle)) << c.degrees;
    }
}
