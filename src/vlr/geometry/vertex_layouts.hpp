#pragma once

#include <vlr/util/geometry.hpp>

#include <algorithm>
#include <array>
#include <bit>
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

// A corner of a glyph or icon quad: anchor and corner offset (x 32), atlas corner, sizes (x 128,
// the lower one doubled with the signed-distance-field flag in bit 0), pixel offset (x 16) and
// minimum font scale (x 256).
struct SymbolLayoutVertex {
    std::int16_t a_pos_offset[4];
    std::uint16_t a_data[4];
    std::int16_t a_pixeloffset[4];
};
static_assert(sizeof(SymbolLayoutVertex) == 24);

// Where placement and the projection of line labels put a corner, and its angle.
struct SymbolDynamicVertex {
    float a_projected_pos[3];
};
static_assert(sizeof(SymbolDynamicVertex) == 12);

// The packed fade opacity: trunc(opacity x 127) x 2, plus 1 when the target is visible.
struct SymbolOpacityVertex {
    float a_fade_opacity;
};
static_assert(sizeof(SymbolOpacityVertex) == 4);

// A corner of a collision box or circle: the shape's anchor, the symbol's anchor, the corner.
struct CollisionBoxVertex {
    std::int16_t a_pos[2];
    std::int16_t a_anchor_pos[2];
    std::int16_t a_extrude[2];
};
static_assert(sizeof(CollisionBoxVertex) == 12);

// Whether placement placed the shape and how far it moved it.
struct CollisionBoxDynamicVertex {
    std::uint16_t a_placed[2];
    float a_shift[2];
};
static_assert(sizeof(CollisionBoxDynamicVertex) == 12);

// A corner (ex, ey in {0, 1}) of the quad around a point; the point must lie
// in -16384..16383 so that the doubled coordinates fit.
inline CircleVertex layoutCircleVertex(const GeometryCoordinate& p, std::int16_t ex, std::int16_t ey) {
    return {{static_cast<std::int16_t>(p.x * 2 + ex), static_cast<std::int16_t>(p.y * 2 + ey)}};
}

namespace detail {

// v rounded with halves away from zero, as std::round does, for |v| below 2^31: the truncated value
// and the remainder are exact. The comparisons give 0 or 1 rather than a branch, since the
// remainders' signs are anyone's guess.
inline std::int32_t roundHalfAway(double v) {
    const auto whole = static_cast<std::int32_t>(v);
    const double rest = v - whole;
    return whole + static_cast<std::int32_t>(rest >= 0.5) - static_cast<std::int32_t>(rest <= -0.5);
}

// An extrusion component times 63, clamped to +-128 and rounded. Degenerate joins give infinite or
// NaN extrusions: clamped, NaN as 0, before the integer conversion.
inline std::int32_t lineExtrusionSteps(double e) {
    if (std::isnan(e)) {
        return 0;
    }
    return roundHalfAway(std::min(std::max(e * 63, -128.0), 128.0));
}

// The byte of steps in -128..128 offset by 128; the top step does not fit and is the last that does.
inline std::uint8_t lineExtrusionByte(std::int32_t steps) {
    return static_cast<std::uint8_t>(128 + std::min(steps, 127));
}

inline std::int16_t linePositionCode(std::int16_t coordinate, bool bit) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(coordinate * 2 + (bit ? 1 : 0)));
}

} // namespace detail

// round and up are single bits; the distance field keeps the low 14 bits of
// the (already halved) distance.
inline LineVertex layoutLineVertex(const GeometryCoordinate& p, const Point<double>& extrude, bool round,
                                   bool up, std::int8_t direction, std::int32_t distance) {
    const std::uint8_t directionCode = direction == 0 ? 1 : direction < 0 ? 0 : 2;
    return {{detail::linePositionCode(p.x, round), detail::linePositionCode(p.y, up)},
            {detail::lineExtrusionByte(detail::lineExtrusionSteps(extrude.x)),
             detail::lineExtrusionByte(detail::lineExtrusionSteps(extrude.y)),
             static_cast<std::uint8_t>(directionCode | ((distance & 63) << 2)),
             static_cast<std::uint8_t>((distance >> 6) & 255)}};
}

// The vertices layoutLineVertex gives for (extrude, up = false) and (-extrude, up = true), both of
// direction 0: the rounding is symmetric, so each component is rounded once. On little-endian hosts
// each vertex is put together as one word from what the two share.
inline std::array<LineVertex, 2> layoutLineVertexPair(const GeometryCoordinate& p,
                                                      const Point<double>& extrude, bool round,
                                                      std::int32_t distance) {
    const std::int32_t x = detail::lineExtrusionSteps(extrude.x);
    const std::int32_t y = detail::lineExtrusionSteps(extrude.y);
    const std::int16_t px = detail::linePositionCode(p.x, round);
    const std::int16_t py = detail::linePositionCode(p.y, false);
    const auto low = static_cast<std::uint8_t>(1 | ((distance & 63) << 2));
    const auto high = static_cast<std::uint8_t>((distance >> 6) & 255);
    if constexpr (std::endian::native == std::endian::little) {
        // The up bit is the y code's lowest, 0 in the first vertex: no carry.
        const std::uint64_t position =
            static_cast<std::uint16_t>(px) | static_cast<std::uint64_t>(static_cast<std::uint16_t>(py)) << 16;
        const std::uint64_t shared =
            position | static_cast<std::uint64_t>(low) << 48 | static_cast<std::uint64_t>(high) << 56;
        const auto extrusion = [](std::int32_t a, std::int32_t b) {
            return static_cast<std::uint64_t>(detail::lineExtrusionByte(a)) << 32 |
                   static_cast<std::uint64_t>(detail::lineExtrusionByte(b)) << 40;
        };
        return {std::bit_cast<LineVertex>(shared | extrusion(x, y)),
                std::bit_cast<LineVertex>(shared | std::uint64_t{1} << 16 | extrusion(-x, -y))};
    } else {
        return {{{{px, py}, {detail::lineExtrusionByte(x), detail::lineExtrusionByte(y), low, high}},
                 {{px, detail::linePositionCode(p.y, true)},
                  {detail::lineExtrusionByte(-x), detail::lineExtrusionByte(-y), low, high}}}};
    }
}

// layoutLineVertexPair for an extrusion whose components are known to lie within +-126/63, as a
// miter's do within a miter limit of 2: nothing to clamp and no NaN, so the two extrusion bytes
// of a vertex are one 16-bit sum, 128 +- the steps of x plus 256 times those of y.
inline std::array<LineVertex, 2> layoutLineVertexPairInRange(const GeometryCoordinate& p,
                                                             const Point<double>& extrude,
                                                             std::int32_t distance) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::int32_t steps =
            detail::roundHalfAway(extrude.x * 63) + 256 * detail::roundHalfAway(extrude.y * 63);
        const std::uint64_t shared =
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.x * 2)) |
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(p.y * 2)) << 16 |
            static_cast<std::uint64_t>(static_cast<std::uint8_t>(1 | ((distance & 63) << 2))) << 48 |
            static_cast<std::uint64_t>(static_cast<std::uint8_t>((distance >> 6) & 255)) << 56;
        return {std::bit_cast<LineVertex>(shared | static_cast<std::uint64_t>(0x8080 + steps) << 32),
                std::bit_cast<LineVertex>(shared | std::uint64_t{1} << 16 |
                                          static_cast<std::uint64_t>(0x8080 - steps) << 32)};
    } else {
        return layoutLineVertexPair(p, extrude, false, distance);
    }
}

} // namespace vlr
