#pragma once

#include <vlr/text/glyph.hpp>

namespace vlr {

// Whoever asks the glyph manager for glyphs: geometry tiles. Answered on the render thread.
class GlyphRequestor {
public:
    GlyphRequestor() = default;
    GlyphRequestor(const GlyphRequestor&) = delete;
    GlyphRequestor& operator=(const GlyphRequestor&) = delete;
    virtual ~GlyphRequestor() = default;

    virtual void onGlyphsAvailable(GlyphMap glyphs) = 0;
};

} // namespace vlr
