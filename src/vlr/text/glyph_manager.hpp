#pragma once

#include <vlr/text/font_face.hpp>
#include <vlr/text/glyph_dependencies.hpp>

#include <memory>

namespace vlr {

class FileSource;
class GlyphRequestor;

// The render side's source of glyphs for the tiles' labels. It loads no glyph range yet: every
// request is answered at once with what it holds, which is nothing, so a request without glyph
// ids completes. Render thread.
class GlyphManager {
public:
    explicit GlyphManager(std::shared_ptr<const FontFaces> fontFaces = nullptr);
    GlyphManager(const GlyphManager&) = delete;
    GlyphManager& operator=(const GlyphManager&) = delete;
    virtual ~GlyphManager();

    virtual void requestGlyphs(GlyphRequestor& requestor, const GlyphDependencies& dependencies,
                               FileSource& fileSource);
    // No later answer reaches the requestor.
    virtual void removeRequestor(GlyphRequestor& requestor);

    // Never null; shared with the tiles' workers, which hand it to every layout.
    const std::shared_ptr<const FontFaces>& getFontFaces() const { return fontFaces_; }

private:
    std::shared_ptr<const FontFaces> fontFaces_;
};

} // namespace vlr
