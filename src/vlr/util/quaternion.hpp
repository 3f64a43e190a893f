#pragma once

#include <vlr/util/mat4.hpp>

namespace vlr::util {

// A rotation when of unit length.
struct Quaternion {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 1;

    // Hamilton product this x other.
    Quaternion multiply(const Quaternion& other) const;
    Quaternion conjugate() const { return {-x, -y, -z, w}; }
    mat4 toRotationMatrix() const;

    // Turned about z by -bearing after tilting about x by -pitch (radians).
    static Quaternion fromPitchAndBearing(double pitch, double bearing);

    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

} // namespace vlr::util
