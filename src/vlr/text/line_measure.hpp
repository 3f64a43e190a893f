#pragma once

#include <vlr/util/geometry.hpp>

#include <cmath>
#include <cstdint>

namespace vlr::detail {

// Distances along tile lines: from the integer differences, which reach beyond 32 bits squared.
inline float distance(const GeometryCoordinate& a, const GeometryCoordinate& b) {
    const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
    const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// A point cut towards zero to the 16-bit tile coordinates; out of range it is clamped, never
// converted out of range. Callers test the point for being finite first.
inline GeometryCoordinate truncateToTileCoordinate(const Point<float>& p) {
    // Clamped as std::fmin and std::fmax would (a NaN meets the upper bound), without their calls.
    const auto cut = [](float value) {
        const float cutValue = std::trunc(value);
        const float below = cutValue < 32767.0f ? cutValue : 32767.0f;
        return static_cast<std::int16_t>(below > -32768.0f ? below : -32768.0f);
    };
    return {cut(p.x), cut(p.y)};
}

} // namespace vlr::detail
