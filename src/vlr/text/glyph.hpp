#pragma once

#include <vlr/util/image.hpp>
#include <vlr/util/immutable.hpp>

#include <cstdint>
#include <map>
#include <optional>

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

// The glyphs of one font stack by id; an id the glyph manager could not get is present and empty.
using FontStackGlyphs = std::map<GlyphID, std::optional<Immutable<Glyph>>>;
// By font-stack hash (FontStackHasher).
using GlyphMap = std::map<std::uint64_t, FontStackGlyphs>;

// Where a glyph sits in the glyph atlas, its rectangle with a one-pixel border.
struct GlyphPosition {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
    GlyphMetrics metrics;
};
using GlyphPositionMap = std::map<GlyphID, GlyphPosition>;
// By font-stack hash.
using GlyphPositions = std::map<std::uint64_t, GlyphPositionMap>;

} // namespace vlr
