#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/text/glyph.hpp>
#include <vlr/util/font_stack.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vlr::test {

// Glyphs of one font stack given by their metrics, with or without places in an atlas.
struct GlyphFixture {
    FontStack fontStack{"Test Sans"};
    GlyphMap glyphs;
    GlyphPositions positions;

    FontStackHash hash() const { return FontStackHasher()(fontStack); }

    // Each glyph gets an atlas rectangle of its bitmap with a border of 3 and one of padding.
    GlyphFixture& add(GlyphID id, GlyphMetrics metrics, bool placed = true) {
        auto glyph = std::make_shared<Glyph>();
        glyph->id = id;
        glyph->metrics = metrics;
        glyphs[hash()][id] = std::move(glyph);
        if (placed) {
            const auto w = static_cast<std::uint16_t>(metrics.width == 0 ? 0 : metrics.width + 8);
            const auto h = static_cast<std::uint16_t>(metrics.height == 0 ? 0 : metrics.height + 8);
            positions[hash()][id] = GlyphPosition{nextX_, 0, w, h, metrics};
            nextX_ = static_cast<std::uint16_t>(nextX_ + w);
        }
        return *this;
    }
    // A glyph known by its advance only, as line breaking sees it.
    GlyphFixture& advance(char16_t codeUnit, std::uint32_t advance) {
        return add(codeUnit, GlyphMetrics{10, 10, 0, -6, advance});
    }

private:
    std::uint16_t nextX_ = 0;
};

// An image of the given pixel size in an icon atlas at (x, y), with its padding of one pixel.
inline ImagePosition imagePosition(std::uint16_t width, std::uint16_t height, float pixelRatio = 1.0f,
                                   std::uint16_t x = 0, std::uint16_t y = 0) {
    ImagePosition position;
    position.x = x;
    position.y = y;
    position.w = static_cast<std::uint16_t>(width + 2);
    position.h = static_cast<std::uint16_t>(height + 2);
    position.pixelRatio = pixelRatio;
    return position;
}

} // namespace vlr::test
