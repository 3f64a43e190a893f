#include <vlr/util/bounding_volumes.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vlr;
using vlr::util::AxisAlignedBox;
using vlr::util::Frustum;
using vlr::util::IntersectionResult;

namespace {

// A camera 10 units above (8, 8) looking straight down with a 90 degree
// field of view, near 1 and far 100, in a world whose y runs south as the
// map's does. Its ground footprint is the square -2..18.
mat4 inverseProjection(double bearing = 0) {
    const double near = 1, far = 100;
    mat4 projection{};
    projection[0] = 1;
    projection[5] = 1;
    projection[10] = (far + near) / (near - far);
    projection[11] = -1;
    projection[14] = 2 * far * near / (near - far);

    mat4 view;
    matrix::identity(view);
    matrix::scale(view, view, 1, -1, 1);
    matrix::rotateZ(view, view, bearing);
    matrix::translate(view, view, -8, -8, -10);

    mat4 m;
    matrix::multiply(m, projection, view);
    EXPECT_FALSE(matrix::invert(m, m));
    return m;
}

AxisAlignedBox tile(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y1, 0}};
}

} // namespace

TEST(AxisAlignedBox, TouchingBoxesIntersect) {
    const AxisAlignedBox unit{{0, 0, 0}, {1, 1, 1}};
    struct Case {
        AxisAlignedBox other;
        bool intersects;
    };
    const Case cases[] = {
        {{{1, 0, 0}, {2, 1, 1}}, true},
        {{{1.0000001, 0, 0}, {2, 1, 1}}, false},
        {{{0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}}, true},
        {{{-1, -1, -1}, {2, 2, 2}}, true},
        {{{0, 0, 2}, {1, 1, 3}}, false},
        {{{0, -2, 0}, {1, -1, 1}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unit.intersects(c.other), c.intersects);
        EXPECT_EQ(c.other.intersects(unit), c.intersects);
    }
}

TEST(Frustum, CornersAndPlanes) {
    const Frustum frustum = Frustum::fromInverseProjection(inverseProjection(), false, 1, 0);
    const auto& p = frustum.getPoints();
    EXPECT_NEAR(p[0][0], 7, 1e-9); // near plane, clip (-1, 1)
    EXPECT_NEAR(p[0][1], 7, 1e-9); // clip y up is north
    EXPECT_NEAR(p[0][2], 9, 1e-9);
    EXPECT_NEAR(p[6][0], 108, 1e-9); // far plane, clip (1, -1)
    EXPECT_NEAR(p[6][1], 108, 1e-9);
    EXPECT_NEAR(p[6][2], -90, 1e-9);
    EXPECT_NEAR(frustum.getBounds().min[0], -92, 1e-9);
    EXPECT_NEAR(frustum.getBounds().max[2], 9, 1e-9);
    // Every plane faces inwards: the point under the camera is inside all.
    for (const vec4& plane : frustum.getPlanes()) {
        EXPECT_GT(plane[0] * 8 + plane[1] * 8 + plane[2] * 0 + plane[3], 0);
    }

    // World size and zoom turn the points into tile units of that zoom.
    const Frustum scaled = Frustum::fromInverseProjection(inverseProjection(), false, 4, 3);
    EXPECT_NEAR(scaled.getPoints()[6][0], 108 * 2, 1e-9);
}

TEST(Frustum, IntersectsGroundTiles) {
    using enum IntersectionResult;
    const Frustum frustum = Frustum::fromInverseProjection(inverseProjection(), false, 1, 0);
    struct Case {
        const char* name;
        AxisAlignedBox box;
        IntersectionResult result;
        IntersectionResult precise;
    };
    const Case cases[] = {
        {"inside", tile(0, 0, 16, 16), Contains, Intersects},
        {"footprint itself", tile(-2, -2, 18, 18), Contains, Intersects},
        {"across east edge", tile(17, 0, 19, 1), Intersects, Intersects},
        {"covering the footprint", tile(-50, -50, 50, 50), Intersects, Intersects},
        // The planes allow for rounding; the edge axes do not.
        {"touching east edge within rounding", tile(18 + 5e-11, 0, 19, 1), Intersects, Separate},
        {"just beyond east edge", tile(18 + 1e-6, 0, 19, 1), Separate, Separate},
        {"inside bounds, off the ground footprint", tile(60, 0, 61, 1), Separate, Separate},
        {"outside bounds", tile(-200, 0, -150, 1), Separate, Separate},
        {"north of the footprint", tile(0, -5, 16, -3), Separate, Separate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frustum.intersects(c.box), c.result);
        EXPECT_EQ(frustum.intersectsPrecise(c.box), c.precise);
    }
}

TEST(Frustum, FlipYMirrorsThePlanes) {
    const Frustum plain = Frustum::fromInverseProjection(inverseProjection(), false, 1, 0);
    const Frustum flipped = Frustum::fromInverseProjection(inverseProjection(), true, 1, 0);
    for (int i = 0; i < 6; ++i) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(flipped.getPlanes()[i][c], -plain.getPlanes()[i][c], 1e-12);
        }
    }
}

TEST(Frustum, PreciseTestDropsTilesNearTurnedCorners) {
    // Turned by 45 degrees the footprint is a diamond around (8, 8) with its
    // east corner at (8 + 10 sqrt 2, 8). A tile just east of that corner has
    // corners on the inner side of both flanking planes yet lies outside:
    // only the edge axes show it.
    const Frustum frustum =
        Frustum::fromInverseProjection(inverseProjection(std::numbers::pi / 4), false, 1, 0);
    const double r = 10 * std::sqrt(2.0);
    const AxisAlignedBox offFlank = tile(8 + r + 0.5, 8 - 1, 8 + r + 1.5, 8 + 1);
    EXPECT_NE(frustum.intersects(offFlank), IntersectionResult::Separate);
    EXPECT_EQ(frustum.intersectsPrecise(offFlank), IntersectionResult::Separate);
    EXPECT_EQ(frustum.intersectsPrecise(offFlank, true), IntersectionResult::Separate);

    const AxisAlignedBox onCorner = tile(8 + r - 0.5, 8 - 0.25, 8 + r + 0.5, 8 + 0.25);
    EXPECT_EQ(frustum.intersects(onCorner), IntersectionResult::Intersects);
    EXPECT_EQ(frustum.intersectsPrecise(onCorner), IntersectionResult::Intersects);
}

TEST(Frustum, ProjectPointsOnAxis) {
    std::array<vec3, 8> points{};
    for (int i = 0; i < 8; ++i) {
        points[i] = {double(i), double(-i), 1};
    }
    const auto [lo, hi] = util::projectPointsOnAxis(points, {1, 0, 0}, {1, 1, 0});
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, -1);
    const auto [lo2, hi2] = util::projectPointsOnAxis(points, {0, 0, 0}, {2, 0, 5});
    EXPECT_EQ(lo2, 5);
    EXPECT_EQ(hi2, 19);
}
