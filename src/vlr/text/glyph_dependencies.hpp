#pragma once

#include <vlr/text/glyph.hpp>
#include <vlr/util/font_stack.hpp>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr {

// A set of glyph ids, in order and contiguous: a tile's labels need some dozens of ids, each entered
// once, and a tree node per id cost more than the few ids an insertion moves.
class GlyphIDs {
public:
    using value_type = GlyphID;
    using const_iterator = std::vector<GlyphID>::const_iterator;
    using iterator = const_iterator;

    GlyphIDs() = default;
    GlyphIDs(std::initializer_list<GlyphID> ids) { insert(ids); }

    // Whether the id was new.
    bool insert(GlyphID id) {
        if (ids_.empty() || ids_.back() < id) {
            if (ids_.capacity() == 0) {
                // Room for the dozens at once rather than growing through them.
                ids_.reserve(initialCapacity);
            }
            ids_.push_back(id);
            return true;
        }
        // The last id is not below this one: the search ends inside.
        const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (*at == id) {
            return false;
        }
        ids_.insert(at, id);
        return true;
    }
    void insert(std::initializer_list<GlyphID> ids) {
        for (const GlyphID id : ids) {
            insert(id);
        }
    }
    // How many were taken out: 0 or 1.
    std::size_t erase(GlyphID id) {
        const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (at == ids_.end() || *at != id) {
            return 0;
        }
        ids_.erase(at);
        return 1;
    }
    bool contains(GlyphID id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }
    // Takes out every id the predicate holds for, in one pass: many ids erased one by one would
    // move the rest each time.
    template <class Predicate> void eraseIf(Predicate taken) { std::erase_if(ids_, taken); }

    const_iterator begin() const { return ids_.begin(); }
    const_iterator end() const { return ids_.end(); }
    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }

    friend bool operator==(const GlyphIDs&, const GlyphIDs&) = default;

private:
    static constexpr std::size_t initialCapacity = 64;

    std::vector<GlyphID> ids_;
};

// The text runs that each font face of a font stack must shape, by face key.
using FontFaceRuns = std::map<FontStack, std::map<std::uint16_t, std::set<std::u16string>>>;

// What the layouts of one tile need of the glyph manager.
struct GlyphDependencies {
    std::map<FontStack, GlyphIDs> glyphs;
    FontFaceRuns faceRuns;
};

// A run shaped by a font face: the text that replaces it and the face's handle on the result.
struct FaceShapedRun {
    std::u16string text;
    std::shared_ptr<const void> handle;
};

// What a glyph answer carries for the face runs: font stack, then face key, then run text.
using FaceShapingResults =
    std::map<FontStack, std::map<std::uint16_t, std::map<std::u16string, FaceShapedRun>>>;

} // namespace vlr
