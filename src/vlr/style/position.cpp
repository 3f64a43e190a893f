/*
 * Converts the angles to radians and projects the radius onto three axes; later writes to the
 * angles leave x, y and z unchanged.
 */
#include <vlr/style/position.hpp>

#include <cmath>

namespace vlr::style {

LightPosition::LightPosition(float radial_, float azimuthal_, float polar_)
    : radial(radial_)
    , azimuthal(azimuthal_)
    , polar(polar_) {
    constexpr float pi = 3.1415927f;
    // Azimuth 0 points north, hence the quarter turn.
    const float a = (azimuthal + 90.0f) * pi / 180.0f;
    const float p = polar * pi / 180.0f;
    // Radial 1, azimuthal 0, polar 90 give about (0, 1, 0).
    x = radial * std::cos(a) * std::sin(p);
    y = radial * std::sin(a) * std::sin(p);
    z = radial * std::cos(p);
}

} // namespace vlr::style
