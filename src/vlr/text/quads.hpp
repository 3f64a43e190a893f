#pragma once

#include <vlr/sprite/image_map.hpp>
#include <vlr/style/types.hpp>
#include <vlr/text/atlas_rect.hpp>
#include <vlr/text/shaping.hpp>
#include <vlr/util/geometry.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace vlr {

struct PositionedIcon;

// What a symbol draws; the icon kinds are what the icon quads are built for.
enum class SymbolContent : std::uint8_t {
    None = 0,
    Text = 1 << 0,
    IconRGBA = 1 << 1,
    IconSDF = 1 << 2,
};

// One textured quad of a glyph or an icon piece, its corners relative to the symbol's anchor.
struct SymbolQuad {
    Point<float> tl;
    Point<float> tr;
    Point<float> bl;
    Point<float> br;
    AtlasRect tex;
    // Corner offsets that keep their pixel size (the fixed parts of a stretched icon).
    Point<float> pixelOffsetTL;
    Point<float> pixelOffsetBR;
    // A glyph's place along the line, for labels that follow one.
    Point<float> glyphOffset;
    WritingModeType writingMode = WritingModeType::None;
    bool isSDF = false;
    std::uint64_t sectionIndex = 0;
    // Icons: how small the box may get before the fixed parts would overlap.
    float minFontScaleX = 0.0f;
    float minFontScaleY = 0.0f;
};

using SymbolQuads = std::vector<SymbolQuad>;

// One quad for a plain icon; with icon-text-fit and stretch zones a grid, column by column, whose
// fixed parts keep their size. Non-finite corners (a non-finite rotation, a box without stretchable
// content) give no quads.
SymbolQuads buildIconQuads(const PositionedIcon& shapedIcon, SymbolContent iconType, bool hasIconTextFit,
                           float iconRotate);

// One quad per glyph with a place in the atlas. The text rotation is in degrees; glyphs follow the
// line when the label is along one and rotates with the map. Non-finite input gives no quads.
SymbolQuads buildGlyphQuads(const ShapedText& shapedText, float textRotate,
                            style::AlignmentType textRotationAlignment, bool alongLine,
                            const ImageMap& imageMap, bool allowVerticalPlacement,
                            const std::array<float, 2>& textOffset);

} // namespace vlr
