#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/style/types.hpp>
#include <vlr/text/atlas_rect.hpp>
#include <vlr/text/bidi.hpp>
#include <vlr/text/glyph.hpp>
#include <vlr/text/glyph_lookup.hpp>
#include <vlr/text/tagged_string.hpp>
#include <vlr/util/font_stack.hpp>

#include <boost/container/small_vector.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

// Text layout works in glyph units, 24 to the em; the first baseline lies at y = -17.
constexpr float oneEm = 24.0f;

enum class WritingModeType : std::uint8_t {
    None = 0,
    Horizontal = 1 << 0,
    Vertical = 1 << 1,
};

// A glyph or inline image placed by the shaper, relative to the label's anchor.
struct PlacedGlyph {
    // For an image its private-use code unit.
    GlyphID glyph = 0;
    float x = 0.0f;
    float y = 0.0f;
    float scale = 1.0f;
    FontStackHash font = 0;
    // Zero when the glyph has no place in the atlas; an image's padded rectangle.
    AtlasRect rect;
    // For an image its display size, left 1, top -3, and the display height (upright) or width
    // as advance.
    GlyphMetrics metrics;
    // Into its line's section list, which holds at most TaggedString::maxSections.
    std::uint8_t sectionIndex = 0;
    // Drawn upright in vertical text instead of rotated.
    bool upright = false;
    // An image's id, as its section in the shaped string holds it: the shaping names it only while
    // that string lives. Null for a glyph.
    const std::string* imageID = nullptr;
};
static_assert(TaggedString::maxSections - 1 <= 0xFF);

struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    // How far the line's tallest content reaches above a one-em line.
    float lineOffset = 0.0f;
};

// Nearly every label is one line: that line is kept in the shaping, off the heap.
using ShapedLines = boost::container::small_vector<ShapedLine, 1>;

// A label broken into lines with every glyph placed, and its box, in glyph units relative to the
// anchor (the box also moved by the translation).
struct ShapedText {
    ShapedLines lines;
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    WritingModeType writingMode = WritingModeType::None;
    bool hasUprightGlyphs = false;
    bool hasImages = false;
    // Line breaking of a very long label weighed only its nearest break candidates; the layout
    // logs it once per tile.
    bool lineBreaksBounded = false;
};

// Horizontal and vertical alignment of an anchor: 0 left or top, 0.5 centre, 1 right or bottom.
std::pair<float, float> alignmentOfAnchor(style::TextVariableAnchorType anchor);

// The tagged string is only read, and must outlive the shaping. The maximum width is 0 for a
// label that must not break. The layout text size scales images for line breaking, the text size
// for placing them. Non-finite sizes, widths, spacing, translations or section scales give an
// empty result with no lines.
ShapedText shapeText(const TaggedString& formattedString, style::TextVariableAnchorType textAnchor,
                     style::TextJustifyType textJustify, const std::array<float, 2>& translate,
                     WritingModeType writingMode, BiDi& bidi, const GlyphMap& glyphMap,
                     const GlyphPositions& glyphPositions, float maxWidth, float lineHeight, float spacing,
                     float layoutTextSize, float textSize, const ImagePositions& imagePositions,
                     bool allowVerticalPlacement);
// The same with the glyphs read through a look-up that a layout keeps over all its labels.
ShapedText shapeText(const TaggedString& formattedString, style::TextVariableAnchorType textAnchor,
                     style::TextJustifyType textJustify, const std::array<float, 2>& translate,
                     WritingModeType writingMode, BiDi& bidi, GlyphLookup& glyphs, float maxWidth,
                     float lineHeight, float spacing, float layoutTextSize, float textSize,
                     const ImagePositions& imagePositions, bool allowVerticalPlacement);

} // namespace vlr
