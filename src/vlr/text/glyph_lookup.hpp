#pragma once

#include <vlr/text/glyph.hpp>
#include <vlr/util/font_stack.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vlr {

// The glyphs and atlas places of the font stacks a layout's labels use. The first 256 code units,
// which most labels are written in, are found in the glyph maps once per layout and then read from
// a flat table; the rest are looked up each time. The maps must outlive the look-up and stay
// unchanged while it is used; one thread.
class GlyphLookup {
public:
    // A glyph as the shaper places it: its metrics, and its atlas place when it has one. Without
    // metrics the glyph is missing (in neither map, or empty).
    struct Found {
        const GlyphPosition* position = nullptr;
        const GlyphMetrics* metrics = nullptr;
    };

    class Stack {
    public:
        Stack(FontStackHash hash, const GlyphPositionMap* positions, const FontStackGlyphs* glyphs)
            : hash_(hash)
            , positions_(positions)
            , glyphs_(glyphs) {}

    private:
        friend class GlyphLookup;
        // Missing, or the glyph's atlas place, or (a glyph without a place) its metrics, told
        // apart by low bits their alignment leaves free.
        using Entry = std::uintptr_t;
        static constexpr Entry missing = 1;
        static constexpr Entry placed = 2;
        static constexpr Entry unplaced = 3;
        static constexpr Entry tagBits = 3;
        static constexpr GlyphID tabled = 256;

        FontStackHash hash_;
        const GlyphPositionMap* positions_;
        const FontStackGlyphs* glyphs_;
        // Which entries are looked up: a layout with few labels clears these bits, not the table.
        std::array<std::uint64_t, tabled / 64> known_{};
        std::array<Entry, tabled> entries_;
    };

    GlyphLookup(const GlyphMap& glyphs, const GlyphPositions& positions)
        : glyphs_(glyphs)
        , positions_(positions) {}

    const GlyphMap& glyphMap() const { return glyphs_; }

    // Valid while the look-up lives.
    Stack& stack(FontStackHash hash) {
        // Nearly every label uses one font stack.
        if (last_ != nullptr && last_->hash_ == hash) {
            return *last_;
        }
        return findStack(hash);
    }

    Found find(Stack& stack, GlyphID id) {
        if (id < Stack::tabled && (stack.known_[id / 64] >> (id % 64) & 1) != 0) {
            return decode(stack.entries_[id]);
        }
        return findInMaps(stack, id);
    }

private:
    static Found decode(Stack::Entry entry) {
        const Stack::Entry tag = entry & Stack::tagBits;
        if (tag == Stack::placed) {
            const auto* position = reinterpret_cast<const GlyphPosition*>(entry & ~Stack::tagBits);
            return {position, &position->metrics};
        }
        if (tag == Stack::unplaced) {
            return {nullptr, reinterpret_cast<const GlyphMetrics*>(entry & ~Stack::tagBits)};
        }
        return {};
    }

    Stack& findStack(FontStackHash hash);
    Found findInMaps(Stack& stack, GlyphID id);

    const GlyphMap& glyphs_;
    const GlyphPositions& positions_;
    // The first font stack is kept in place: most layouts use no other, and have few labels.
    std::optional<Stack> first_;
    std::vector<std::unique_ptr<Stack>> more_;
    Stack* last_ = nullptr;
};

} // namespace vlr
