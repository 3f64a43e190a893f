/*
 * Keeps the camera's rotation and position in one column-major matrix, with the rotation also held
 * as a quaternion, and derives the world-to-camera matrix from both on each call.
 */
#include <vlr/util/camera.hpp>

#include <vlr/util/geo.hpp>

#include <cmath>
#include <numbers>

namespace vlr::util {

Camera::Camera() {
    matrix::identity(transform_);
}

void Camera::setPosition(const vec3& position) {
    transform_[12] = position[0];
    transform_[13] = position[1];
    transform_[14] = position[2];
}

void Camera::setOrientation(double pitch, double bearing) {
    // The new rotation matrix replaces the whole transform, translation included, so the position
    // is saved first and put back.
    const vec3 position = getPosition();
    orientation_ = Quaternion::fromPitchAndBearing(pitch, bearing);
    transform_ = orientation_.toRotationMatrix();
    setPosition(position);
}

mat4 Camera::getWorldToCamera(double scale, bool flipY) const {
    const double worldSize = scale * 512;
    const vec3 position = getPosition();

    mat4 m = orientation_.conjugate().toRotationMatrix();
    matrix::translate(m, m, -position[0] * worldSize, -position[1] * worldSize, -position[2] * worldSize);
    // Negates the matrix's second row, which flips the camera's y axis.
    if (!flipY) {
        m[1] = -m[1];
        m[5] = -m[5];
        m[9] = -m[9];
        m[13] = -m[13];
    }

    constexpr double pi = std::numbers::pi;
    // Inverts the Mercator projection: y = 0.5 gives 2 * atan(1) - pi / 2 = 0, the equator.
    const double latitude = 2 * std::atan(std::exp(pi - 2 * pi * position[1])) - pi / 2;
    const double pixelsPerMeter = worldSize / (std::cos(latitude) * 2 * pi * EARTH_RADIUS_M);
    // Only the z column is scaled; the translation is already in pixels.
    for (int i = 8; i < 12; ++i) {
        m[i] *= pixelsPerMeter;
    }
    return m;
}

} // namespace vlr::util
