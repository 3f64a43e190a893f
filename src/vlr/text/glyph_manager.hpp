#pragma once

#include <vlr/text/font_face.hpp>
#include <vlr/text/glyph_dependencies.hpp>
#include <vlr/util/font_stack.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace vlr {

class FileSource;
class GlyphRequestor;

// The render side's source of glyphs for the tiles' labels, by font stack. It loads no glyph
// range yet: a request enters its font stacks and is answered at once with what the manager
// holds, which is nothing, so a request without glyph ids completes. The render orchestrator
// sets the glyph URL and the font faces every frame and drops the stacks no layer uses. Render
// thread; shared by the orchestrator with its tiles.
class GlyphManager {
public:
    GlyphManager();
    GlyphManager(const GlyphManager&) = delete;
    GlyphManager& operator=(const GlyphManager&) = delete;
    virtual ~GlyphManager();

    void setURL(std::string url) { glyphURL_ = std::move(url); }
    const std::string& getURL() const { return glyphURL_; }
    // Null stands for no faces.
    void setFontFaces(std::shared_ptr<const FontFaces> fontFaces);
    // Never null; tiles hand the faces they were made with to every layout.
    const std::shared_ptr<const FontFaces>& getFontFaces() const { return fontFaces_; }

    virtual void requestGlyphs(GlyphRequestor& requestor, const GlyphDependencies& dependencies,
                               FileSource& fileSource);
    // No later answer reaches the requestor.
    virtual void removeRequestor(GlyphRequestor& requestor);

    // Forgets every font stack outside the set, with all it holds for it.
    void dropUnusedFontStacks(const FontStackSet& usedFontStacks);
    FontStackSet getFontStacks() const;

private:
    // What the manager holds of one font stack; its glyph ranges and glyphs come with their loading.
    struct Entry {};

    std::string glyphURL_;
    // Nothing keeps a reference into an entry across an insertion.
    boost::unordered_flat_map<FontStack, Entry, FontStackHasher> entries_;
    std::shared_ptr<const FontFaces> fontFaces_;
    // Guards the entries: tiles and the orchestrator reach the manager.
    mutable std::recursive_mutex mutex_;
};

} // namespace vlr
