#include <vlr/style/rotation.hpp>

#include <cmath>

namespace vlr::style {

Rotation::Rotation(double degrees)
    : angle_(degrees) {
    if (degrees >= 0.0 && degrees < 360.0) {
        return;
    }
    angle_ = std::fmod(degrees, 360.0);
    if (degrees < 0.0) {
        angle_ += 360.0;
    }
    // A negative multiple of 360 (or a tiny negative angle) lands on 360 itself; NaN is no angle.
    if (!(angle_ < 360.0)) {
        angle_ = 0.0;
    }
}

} // namespace vlr::style
