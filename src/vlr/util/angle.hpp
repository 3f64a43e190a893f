#pragma once

#include <cmath>
#include <numbers>

namespace vlr::util {

// The value moved by whole periods into [min, max).
inline double wrap(double value, double min, double max) {
    if (value >= min && value < max) {
        return value;
    }
    const double period = max - min;
    const double wrapped = std::fmod(std::fmod(value - min, period) + period, period) + min;
    // Rounding may land a value just below min on max itself.
    return wrapped >= max ? min : wrapped;
}

// The angle (radians) wrapped into [-pi, pi), or its version 2 pi further either way, whichever
// lies closest to the reference angle.
inline double nearestAngle(double angle, double reference) {
    constexpr double pi = std::numbers::pi;
    const double wrapped = wrap(angle, -pi, pi);
    double best = wrapped;
    for (const double candidate : {wrapped - 2 * pi, wrapped + 2 * pi}) {
        if (std::abs(candidate - reference) < std::abs(best - reference)) {
            best = candidate;
        }
    }
    return best;
}

} // namespace vlr::util
