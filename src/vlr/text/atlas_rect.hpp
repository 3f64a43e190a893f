#pragma once

#include <cstdint>

namespace vlr {

// A rectangle of a glyph or icon atlas, in pixels.
struct AtlasRect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;

    friend bool operator==(const AtlasRect&, const AtlasRect&) = default;
};

} // namespace vlr
