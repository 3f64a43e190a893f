#pragma once

#include <vlr/text/glyph.hpp>

#include <compare>
#include <cstdint>

namespace vlr {

// The 256 code points a glyph request fetches at once, in one font face (0 for the style's own
// glyph ranges, otherwise the key of one of the style's font files).
struct GlyphRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint16_t face = 0;

    // The range that holds the glyph.
    static constexpr GlyphRange of(GlyphID id) {
        const auto first = static_cast<std::uint16_t>(id & 0xFF00);
        return {first, static_cast<std::uint16_t>(first | 0xFF), static_cast<std::uint16_t>(id >> 16)};
    }

    friend auto operator<=>(const GlyphRange&, const GlyphRange&) = default;
};

} // namespace vlr
