#pragma once

#include <vlr/util/image.hpp>

#include <cstdint>

namespace vlr {

// Low 16 bits: the code point (or glyph index) in the face; high 16 bits: the face key, 0 for
// the style's glyph ranges.
using GlyphID = std::uint32_t;

struct GlyphMetrics {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t advance = 0;

    friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

struct Glyph {
    GlyphID id = 0;
    // The signed distance field of the glyph.
    AlphaImage bitmap;
    GlyphMetrics metrics;
};

} // namespace vlr
