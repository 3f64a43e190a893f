/*
 * These are the slow paths behind the inline stack() and find(): a font-stack hash or glyph id is
 * searched for in the maps, and the outcome is kept so that the next call can skip the search. A
 * stack and its table entries hold pointers into those maps rather than copies.
 */
#include <vlr/text/glyph_lookup.hpp>

namespace vlr {

GlyphLookup::Stack& GlyphLookup::findStack(FontStackHash hash) {
    if (first_ && first_->hash_ == hash) {
        last_ = &*first_;
        return *last_;
    }
    for (const std::unique_ptr<Stack>& stack : more_) {
        if (stack->hash_ == hash) {
            last_ = stack.get();
            return *stack;
        }
    }
    const auto positions = positions_.find(hash);
    const auto glyphs = glyphs_.find(hash);
    // A stack absent from a map gets a null pointer here, and findInMaps then skips that map.
    const GlyphPositionMap* stackPositions = positions == positions_.end() ? nullptr : &positions->second;
    const FontStackGlyphs* stackGlyphs = glyphs == glyphs_.end() ? nullptr : &glyphs->second;
    if (!first_) {
        last_ = &first_.emplace(hash, stackPositions, stackGlyphs);
    } else {
        // Allocated one by one, so growing the vector does not move a stack that a caller still
        // refers to.
        more_.push_back(std::make_unique<Stack>(hash, stackPositions, stackGlyphs));
        last_ = more_.back().get();
    }
    return *last_;
}

GlyphLookup::Found GlyphLookup::findInMaps(Stack& stack, GlyphID id) {
    static_assert(alignof(GlyphPosition) > Stack::tagBits && alignof(GlyphMetrics) > Stack::tagBits);
    Found found;
    if (stack.positions_ != nullptr) {
        if (const auto position = stack.positions_->find(id); position != stack.positions_->end()) {
            found = {&position->second, &position->second.metrics};
        }
    }
    // A glyph without a place in the atlas is still placed, by its own metrics.
    if (found.metrics == nullptr && stack.glyphs_ != nullptr) {
        if (const auto glyph = stack.glyphs_->find(id);
            glyph != stack.glyphs_->end() && glyph->second && *glyph->second) {
            found.metrics = &(*glyph->second)->metrics;
        }
    }
    if (id < Stack::tabled) {
        // Id 65 sets bit 1 of word 1. The bit is set for a missing glyph too, which is then not
        // searched for again.
        stack.known_[id / 64] |= std::uint64_t{1} << (id % 64);
        Stack::Entry& entry = stack.entries_[id];
        entry = Stack::missing;
        if (found.position != nullptr) {
            entry = reinterpret_cast<Stack::Entry>(found.position) | Stack::placed;
        } else if (found.metrics != nullptr) {
            entry = reinterpret_cast<Stack::Entry>(found.metrics) | Stack::unplaced;
        }
    }
    return found;
}

} // namespace vlr
