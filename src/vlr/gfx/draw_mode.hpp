#pragma once

#include <cstdint>

namespace vlr::gfx {

// How a segment's indices are drawn. The kinds carry the values of the GL ES primitive
// enumeration; the width matters only to the three line kinds.
struct DrawMode {
    enum Kind : std::uint32_t {
        Points = 0,
        Lines = 1,
        LineLoop = 2,
        LineStrip = 3,
        Triangles = 4,
        TriangleStrip = 5,
        TriangleFan = 6,
    };

    Kind kind = Triangles;
    float lineWidth = 0;

    static constexpr DrawMode triangles() { return {Triangles, 0}; }
    static constexpr DrawMode lines(float width) { return {Lines, width}; }
    static constexpr DrawMode lineStrip(float width) { return {LineStrip, width}; }

    friend bool operator==(const DrawMode&, const DrawMode&) = default;
};

} // namespace vlr::gfx
