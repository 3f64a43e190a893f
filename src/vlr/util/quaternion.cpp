/*
 * Composes rotations and turns them into matrices for column vectors; in a product the right-hand
 * factor acts first.
 */
#include <vlr/util/quaternion.hpp>

#include <cmath>

namespace vlr::util {

Quaternion Quaternion::multiply(const Quaternion& o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
            w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
}

mat4 Quaternion::toRotationMatrix() const {
    // Each group of four is one column. The formula assumes unit length and does not normalize.
    return {1 - 2 * y * y - 2 * z * z,
            2 * x * y + 2 * z * w,
            2 * x * z - 2 * y * w,
            0,
            2 * x * y - 2 * z * w,
            1 - 2 * x * x - 2 * z * z,
            2 * y * z + 2 * x * w,
            0,
            2 * x * z + 2 * y * w,
            2 * y * z - 2 * x * w,
            1 - 2 * x * x - 2 * y * y,
            0,
            0,
            0,
            0,
            1};
}

Quaternion Quaternion::fromPitchAndBearing(double pitch, double bearing) {
    // Quaternions take half the angle. Zero pitch makes qx the identity, leaving only the turn
    // about z.
    const Quaternion qz{0, 0, std::sin(-bearing / 2), std::cos(-bearing / 2)};
    const Quaternion qx{std::sin(-pitch / 2), 0, 0, std::cos(-pitch / 2)};
    return qz.multiply(qx);
}

} // namespace vlr::util
