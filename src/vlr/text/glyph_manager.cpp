#include <vlr/text/glyph_manager.hpp>

#include <vlr/text/glyph_requestor.hpp>

namespace vlr {

GlyphManager::GlyphManager(std::shared_ptr<const FontFaces> fontFaces)
    : fontFaces_(fontFaces ? std::move(fontFaces) : std::make_shared<const FontFaces>()) {}

GlyphManager::~GlyphManager() = default;

void GlyphManager::requestGlyphs(GlyphRequestor& requestor, const GlyphDependencies&, FileSource&) {
    requestor.onGlyphsAvailable({});
}

void GlyphManager::removeRequestor(GlyphRequestor&) {}

} // namespace vlr
