#pragma once

#include <vlr/style/cross_faded.hpp>
#include <vlr/style/position.hpp>
#include <vlr/style/rotation.hpp>
#include <vlr/style/zoom_evaluated_value.hpp>
#include <vlr/util/color.hpp>

#include <array>
#include <cmath>

namespace vlr::style {

// How a transition moves from the prior value a towards b by the eased fraction y. Values that
// cannot be blended (booleans, enumerations, images, cross-faded pairs, expressions) stay at a
// until the transition ends.

inline float blend(float a, float b, float y) {
    return std::fma(a, 1.0f - y, b * y);
}

inline double blend(double a, double b, float y) {
    const double t = y;
    return a * (1.0 - t) + b * t;
}

inline Color blend(const Color& a, const Color& b, float y) {
    return {blend(a.r, b.r, y), blend(a.g, b.g, y), blend(a.b, b.b, y), blend(a.a, b.a, y)};
}

template <class T, std::size_t N>
requires(std::is_same_v<T, float> ||
         std::is_same_v<T, double>) std::array<T, N> blend(const std::array<T, N>& a,
                                                           const std::array<T, N>& b, float y) {
    std::array<T, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        result[i] = blend(a[i], b[i], y);
    }
    return result;
}

// Along the shorter arc, so 350 to 10 passes through 0, never 180.
inline Rotation blend(const Rotation& a, const Rotation& b, float y) {
    const double from = std::fmod(a.getAngle(), 360.0);
    const double to = std::fmod(b.getAngle(), 360.0);
    const double t = y;
    double angle;
    if (from - to > 180.0) {
        angle = std::fmod(from * (1.0 - t) + (to + 360.0) * t, 360.0);
    } else if (from - to < -180.0) {
        angle = std::fmod((from + 360.0) * (1.0 - t) + to * t, 360.0);
    } else {
        angle = from * (1.0 - t) + to * t;
    }
    return Rotation(angle);
}

// The spherical coordinates move along their own values, while the cartesian position, the one the
// shaders read, moves on the straight line between the two ends.
inline LightPosition blend(const LightPosition& a, const LightPosition& b, float y) {
    LightPosition result{blend(a.radial, b.radial, y), blend(a.azimuthal, b.azimuthal, y),
                         blend(a.polar, b.polar, y)};
    result.x = blend(a.x, b.x, y);
    result.y = blend(a.y, b.y, y);
    result.z = blend(a.z, b.z, y);
    return result;
}

namespace detail {

template <class T>
concept Blendable = requires(const T& a, const T& b, float y) {
    { blend(a, b, y) } -> std::same_as<T>;
};

} // namespace detail

template <class T>
ZoomEvaluatedValue<T> blend(const ZoomEvaluatedValue<T>& a, const ZoomEvaluatedValue<T>& b, float y) {
    if constexpr (detail::Blendable<T>) {
        if (a.isConstant() && b.isConstant()) {
            return blend(a.asConstant(), b.asConstant(), y);
        }
    }
    (void)b;
    (void)y;
    return a;
}

// The prior value a blended towards b where the type allows it, else a.
template <class T> T blendOrHold(const T& a, const T& b, float y) {
    if constexpr (detail::Blendable<T>) {
        return blend(a, b, y);
    } else {
        (void)b;
        (void)y;
        return a;
    }
}

} // namespace vlr::style
