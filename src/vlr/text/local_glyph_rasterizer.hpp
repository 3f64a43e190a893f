#pragma once

#include <vlr/text/glyph.hpp>
#include <vlr/util/font_stack.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vlr {

// Draws CJK glyphs with a font of the system instead of downloading them. Without a font family
// it draws nothing. Owned by the glyph manager and used on its thread.
class LocalGlyphRasterizer {
public:
    explicit LocalGlyphRasterizer(const std::optional<std::string>& fontFamily = std::nullopt);
    virtual ~LocalGlyphRasterizer();

    // The font stack is not consulted: one local family serves all of them.
    virtual bool canRasterizeGlyph(const FontStack& fontStack, GlyphID glyphID);
    // A coverage bitmap 24 pixels wide and one font height tall; the caller turns it into a
    // distance field.
    virtual Glyph rasterizeGlyph(const FontStack& fontStack, GlyphID glyphID);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
