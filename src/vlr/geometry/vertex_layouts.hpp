#pragma once

#include <vlr/util/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

// The packed vertex records of the buckets, as the shaders read them:
// little-endian, tile coordinates of extent 8192.
namespace vlr {

struct CircleVertex {
    std::int16_t a_pos[2];
};
static_assert(sizeof(CircleVertex) == 4);

struct FillVertex {
    std::int16_t a_pos[2];
};
static_assert(sizeof(FillVertex) == 4);

struct FillExtrusionVertex {
    std::int16_t a_pos[2];
    std::int16_t a_normal_ed[4];
};
static_assert(sizeof(FillExtrusionVertex) == 12);

struct LineVertex {
    std::int16_t a_pos_normal[2];
    std::uint8_t a_data[4];
};
static_assert(sizeof(LineVertex) == 8);

struct RasterVertex {
    std::int16_t a_pos[2];
    std::int16_t a_texture_pos[2];
};
static_assert(sizeof(RasterVertex) == 8);

struct DebugVertex {
    std::int16_t a_pos[2];
};
static_assert(sizeof(DebugVertex) == 4);

// A corner (ex, ey in {0, 1}) of the quad around a point; the point must lie
// in -16384..16383 so that the doubled coordinates fit.
inline CircleVertex layoutCircleVertex(const GeometryCoordinate& p, std::int16_t ex, std::int16_t ey) {
    return {{static_cast<std::int16_t>(p.x * 2 + ex), static_cast<std::int16_t>(p.y * 2 + ey)}};
}

// round and up are single bits; the distance field keeps the low 14 bits of
// the (already halved) distance.
inline LineVertex layoutLineVertex(const GeometryCoordinate& p, const Point<double>& extrude, bool round,
                                   bool up, std::int8_t direction, std::int32_t distance) {
    const auto scaled = [](double e) {
        // Degenerate joins give infinite or NaN extrusions: clamped, NaN as 0,
        // before the integer conversion.
        const double v = std::isnan(e) ? 128 : std::round(e * 63) + 128;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    const std::uint8_t directionCode = direction == 0 ? 1 : direction < 0 ? 0 : 2;
    return {{static_cast<std::int16_t>(static_cast<std::uint16_t>(p.x * 2 + (round ? 1 : 0))),
             static_cast<std::int16_t>(static_cast<std::uint16_t>(p.y * 2 + (up ? 1 : 0)))},
            {scaled(extrude.x), scaled(extrude.y),
             static_cast<std::uint8_t>(directionCode | ((distance & 63) << 2)),
             static_cast<std::uint8_t>((distance >> 6) & 255)}};
}

} // namespace vlr
