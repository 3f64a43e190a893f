/*
 * Checks quaternion products, the rotation made from pitch and bearing, and the matrix a camera
 * builds from its position. Points are pushed through the matrices, which pins down turning
 * directions and units. Camera positions are fractions of the world, while the transformed points
 * use pixels across and metres up.
 */
#include <vlr/util/camera.hpp>
#include <vlr/util/quaternion.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vlr;
using vlr::util::Camera;
using vlr::util::Quaternion;

namespace {

constexpr double pi = std::numbers::pi;

vec4 transformed(const mat4& m, const vec4& v) {
    vec4 out;
    matrix::transformMat4(out, v, m);
    return out;
}

void expectNear(const vec4& actual, const vec4& expected, double tolerance = 1e-9) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }
}

} // namespace

TEST(Quaternion, HamiltonProduct) {
    const Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    EXPECT_EQ(i.multiply(j), k);
    EXPECT_EQ(j.multiply(i), (Quaternion{0, 0, -1, 0}));
    EXPECT_EQ(i.multiply(i), (Quaternion{0, 0, 0, -1}));
    const Quaternion q{0.1, 0.2, 0.3, 0.9};
    const Quaternion r = q.multiply(q.conjugate());
    // The product holds the squared length in w, here 0.95 and not 1, because q is not normalised.
    EXPECT_NEAR(r.w, 0.01 + 0.04 + 0.09 + 0.81, 1e-15);
    EXPECT_NEAR(r.x, 0, 1e-15);
}

TEST(Quaternion, RotationFromPitchAndBearing) {
    struct Case {
        double pitch, bearing;
        vec4 in, out;
    };
    // In the last row the pitch takes (0, 0, 1) to (0, 1, 0) and the bearing takes that to (1, 0,
    // 0). In the other order the bearing would leave the z axis alone and the result would be (0,
    // 1, 0).
    const Case cases[] = {
        {0, 0, {1, 2, 3, 1}, {1, 2, 3, 1}},
        // A bearing turns the other way about z.
        {0, pi / 2, {1, 0, 0, 1}, {0, -1, 0, 1}},
        // A pitch turns the other way about x.
        {pi / 2, 0, {0, 1, 0, 1}, {0, 0, -1, 1}},
        // The pitch applies first, then the bearing.
        {pi / 2, pi / 2, {0, 0, 1, 1}, {1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.bearing);
        expectNear(transformed(Quaternion::fromPitchAndBearing(c.pitch, c.bearing).toRotationMatrix(), c.in),
                   c.out);
    }
}

TEST(Camera, OrientationKeepsPosition) {
    Camera camera;
    camera.setPosition({0.25, 0.5, 0.125});
    camera.setOrientation(pi / 4, pi / 3);
    EXPECT_EQ(camera.getPosition(), (vec3{0.25, 0.5, 0.125}));
    EXPECT_EQ(camera.getOrientation(), Quaternion::fromPitchAndBearing(pi / 4, pi / 3));
    // Tilted towards the north, the camera's back axis leans south and up.
    camera.setOrientation(pi / 4, 0);
    EXPECT_NEAR(camera.forward()[0], 0, 1e-15);
    EXPECT_NEAR(camera.forward()[1], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(camera.forward()[2], std::sqrt(0.5), 1e-15);
}

TEST(Camera, WorldToCamera) {
    Camera camera;
    camera.setPosition({0.5, 0.5, 0.25});
    const double scale = 2; // world of 1024 pixels
    // At the equator a metre is 1024 / (2 pi R) pixels.
    const double k = 1024 / (2 * pi * 6378137);

    // The camera sits over pixel (512, 512) at a height of 0.25 * 1024 = 256 pixels, so the ground
    // below it lands at z -256.
    const mat4 flipped = camera.getWorldToCamera(scale, true);
    expectNear(transformed(flipped, {512, 512, 0, 1}), {0, 0, -256, 1});
    expectNear(transformed(flipped, {612, 412, 0, 1}), {100, -100, -256, 1});
    expectNear(transformed(flipped, {512, 512, 1000, 1}), {0, 0, -256 + 1000 * k, 1});

    const mat4 plain = camera.getWorldToCamera(scale, false);
    expectNear(transformed(plain, {612, 412, 0, 1}), {100, 100, -256, 1});

    // Metres grow in pixels away from the equator.
    camera.setPosition({0.5, 0.25, 0});
    // Inverse Mercator: y 0.25 is about 66.5 degrees north, where a metre covers about 2.5 times
    // as many pixels.
    const double latitude = 2 * std::atan(std::exp(pi - 2 * pi * 0.25)) - pi / 2;
    expectNear(transformed(camera.getWorldToCamera(scale, true), {512, 256, 1, 1}),
               {0, 0, k / std::cos(latitude), 1}, 1e-15);
}
