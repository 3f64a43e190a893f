#include <vlr/text/glyph_manager.hpp>

#include <vlr/text/glyph_requestor.hpp>

namespace vlr {

namespace {

// One empty list for every manager without faces, which is then set each frame at no cost.
const std::shared_ptr<const FontFaces>& noFontFaces() {
    static const auto none = std::make_shared<const FontFaces>();
    return none;
}

} // namespace

GlyphManager::GlyphManager()
    : fontFaces_(noFontFaces()) {}

GlyphManager::~GlyphManager() = default;

void GlyphManager::setFontFaces(std::shared_ptr<const FontFaces> fontFaces) {
    fontFaces_ = fontFaces ? std::move(fontFaces) : noFontFaces();
}

void GlyphManager::requestGlyphs(GlyphRequestor& requestor, const GlyphDependencies& dependencies,
                                 FileSource&) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& [fontStack, ids] : dependencies.glyphs) {
            entries_.try_emplace(fontStack);
        }
    }
    requestor.onGlyphsAvailable({});
}

void GlyphManager::removeRequestor(GlyphRequestor&) {}

void GlyphManager::dropUnusedFontStacks(const FontStackSet& usedFontStacks) {
    std::lock_guard lock(mutex_);
    boost::unordered::erase_if(entries_,
                               [&](const auto& entry) { return !usedFontStacks.contains(entry.first); });
}

FontStackSet GlyphManager::getFontStacks() const {
    std::lock_guard lock(mutex_);
    FontStackSet stacks;
    for (const auto& [fontStack, entry] : entries_) {
        stacks.insert(fontStack);
    }
    return stacks;
}

} // namespace vlr
