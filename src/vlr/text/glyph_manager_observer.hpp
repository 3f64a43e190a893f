#pragma once

#include <vlr/text/glyph_range.hpp>
#include <vlr/util/font_stack.hpp>

#include <exception>

namespace vlr {

// What the glyph manager tells about the ranges it loads. Called on the thread of the manager's
// callers, possibly with the manager's lock held.
class GlyphManagerObserver {
public:
    virtual ~GlyphManagerObserver() = default;

    virtual void onGlyphsLoaded(const FontStack&, const GlyphRange&) {}
    virtual void onGlyphsError(const FontStack&, const GlyphRange&, std::exception_ptr) {}
    virtual void onGlyphsRequested(const FontStack&, const GlyphRange&) {}
};

} // namespace vlr
