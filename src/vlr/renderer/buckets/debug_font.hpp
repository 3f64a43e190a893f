#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// The stroke font of the tile debug text: the simplex strokes of the printable ASCII
// characters, in units of the glyph grid with y growing upwards from the baseline.
namespace vlr::debug_font {

struct Glyph {
    std::uint8_t width;
    std::uint16_t offset; // first coordinate pair in the font's table
    std::uint8_t count;   // coordinate pairs; (-1, -1) lifts the pen
};

// None for a byte outside 32..126.
const Glyph* glyph(char c);
std::pair<std::int8_t, std::int8_t> point(const Glyph& glyph, std::size_t index);

} // namespace vlr::debug_font
