/*
 * Holds a face culling setting as a plain value, off by default and compared member by member.
 */
#pragma once

#include <cstdint>

namespace vlr::gfx {

struct CullFaceMode {
    enum Side : std::uint8_t { Front = 0, Back = 1, FrontAndBack = 2 };
    enum Winding : std::uint8_t { Clockwise = 0, CounterClockwise = 1 };

    bool enabled = false;
    Side side = Back;
    Winding winding = CounterClockwise;

    // Side and winding keep their defaults and still count in comparisons.
    static constexpr CullFaceMode disabled() { return {}; }
    static constexpr CullFaceMode backCCW() { return {true, Back, CounterClockwise}; }

    friend bool operator==(const CullFaceMode&, const CullFaceMode&) = default;
};

} // namespace vlr::gfx
