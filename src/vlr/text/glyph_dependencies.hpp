#pragma once

#include <vlr/text/glyph.hpp>
#include <vlr/util/font_stack.hpp>

#include <boost/container/flat_set.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace vlr {

// Sorted and contiguous: a tile's labels need some dozens of ids, each entered once; a tree node
// per id cost more than the few ids an insertion moves.
using GlyphIDs = boost::container::flat_set<GlyphID>;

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
