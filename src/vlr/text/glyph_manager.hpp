#pragma once

#include <vlr/text/font_face.hpp>
#include <vlr/text/glyph.hpp>
#include <vlr/text/glyph_dependencies.hpp>
#include <vlr/text/glyph_range.hpp>
#include <vlr/text/local_glyph_rasterizer.hpp>
#include <vlr/util/font_stack.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vlr {

class AsyncRequest;
class FileSource;
class GlyphManagerObserver;
class GlyphRequestor;
class Response;

// The render side's store of distance-field glyphs for the tiles' labels, by font stack. What it
// lacks it fetches in ranges of 256 ids through the file source, except the glyphs the local
// rasterizer draws, and it answers each request once every range it waits on is in. The render
// orchestrator sets the glyph URL and the font faces every frame, observes the manager and drops
// the stacks no layer uses. Render thread; shared by the orchestrator with its tiles, and safe to
// call from other threads too.
class GlyphManager {
public:
    explicit GlyphManager(
        std::unique_ptr<LocalGlyphRasterizer> rasterizer = std::make_unique<LocalGlyphRasterizer>());
    GlyphManager(const GlyphManager&) = delete;
    GlyphManager& operator=(const GlyphManager&) = delete;
    // Cancels every request still out.
    virtual ~GlyphManager();

    void setURL(std::string url) { glyphURL_ = std::move(url); }
    const std::string& getURL() const { return glyphURL_; }
    // Null stands for no faces.
    void setFontFaces(std::shared_ptr<const FontFaces> fontFaces);
    // Never null; tiles hand the faces they were made with to every layout.
    const std::shared_ptr<const FontFaces>& getFontFaces() const { return fontFaces_; }
    // Null gives the observer that does nothing.
    void setObserver(GlyphManagerObserver* observer);

    virtual void requestGlyphs(GlyphRequestor& requestor, GlyphDependencies dependencies,
                               FileSource& fileSource);
    // No later answer reaches the requestor; the ranges it waited on stay requested.
    virtual void removeRequestor(GlyphRequestor& requestor);

    // Forgets every font stack outside the set, with its glyphs and its ranges: their requests are
    // cancelled and whoever waited on them is never answered.
    void dropUnusedFontStacks(const FontStackSet& usedFontStacks);
    FontStackSet getFontStacks() const;

private:
    // One range of one font stack: requested until an answer is parsed. A failed answer leaves it
    // requested, and its request is not made again while the handle lives.
    struct GlyphRequest {
        bool parsed = false;
        std::unique_ptr<AsyncRequest> request;
        // A request's record is shared by every range it waits on: the range that releases the
        // last reference was its last missing one.
        std::unordered_map<GlyphRequestor*, std::shared_ptr<GlyphDependencies>> requestors;
    };

    struct Entry {
        std::map<GlyphRange, GlyphRequest> ranges;
        // A local glyph is stored once and wins over a range's copy of it.
        std::map<GlyphID, Immutable<Glyph>> glyphs;
    };

    void onGlyphResponse(const Response& response, FontStack fontStack, GlyphRange range);
    void notify(GlyphRequestor& requestor, const GlyphDependencies& dependencies);

    std::string glyphURL_;
    // Node-based: an entry stays put while a request or an answer works on it.
    std::unordered_map<FontStack, Entry, FontStackHasher> entries_;
    GlyphManagerObserver* observer_;
    std::unique_ptr<LocalGlyphRasterizer> localGlyphRasterizer_;
    std::shared_ptr<const FontFaces> fontFaces_;
    // Guards the entries. Recursive: a requestor answered inside a response may ask again.
    mutable std::recursive_mutex mutex_;
};

} // namespace vlr
