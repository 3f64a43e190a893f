#pragma once

#include <vlr/text/glyph.hpp>
#include <vlr/text/glyph_dependencies.hpp>

namespace vlr {

// Whoever asks the glyph manager for glyphs: geometry tiles. Answered on the render thread, once
// per request, with every id asked for and the face runs of the request unchanged.
class GlyphRequestor {
public:
    GlyphRequestor() = default;
    GlyphRequestor(const GlyphRequestor&) = delete;
    GlyphRequestor& operator=(const GlyphRequestor&) = delete;
    virtual ~GlyphRequestor() = default;

    virtual void onGlyphsAvailable(GlyphMap glyphs, FontFaceRuns faceStrings) = 0;
};

} // namespace vlr
