#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

// Web Mercator onto the unit square, x growing east from longitude -180 and
// y south from the northern limit; shared by the tiler and the clusterer.
namespace vlr::tiling {

// Longitudes beyond +-180 are kept beyond the square, so that a line across
// the antimeridian can be wrapped rather than drawn the long way round.
inline double projectX(double longitude) {
    return longitude / 360 + 0.5;
}

// The poles lie at infinity; everything past the square's edges is clamped.
inline double projectY(double latitude) {
    const double s = std::sin(latitude * std::numbers::pi / 180);
    const double y = 0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi);
    return std::clamp(y, 0.0, 1.0);
}

inline double unprojectX(double x) {
    return (x - 0.5) * 360;
}

inline double unprojectY(double y) {
    const double angle = (180 - y * 360) * std::numbers::pi / 180;
    return 360 * std::atan(std::exp(angle)) / std::numbers::pi - 90;
}

// Rounds to the nearest tile unit, halves away from zero; what the 16 bits
// cannot hold is clamped to them.
inline std::int16_t toTileUnit(double value) {
    const double rounded = std::round(value);
    if (std::isnan(rounded)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::clamp(rounded, double(std::numeric_limits<std::int16_t>::min()),
                                                double(std::numeric_limits<std::int16_t>::max())));
}

} // namespace vlr::tiling
