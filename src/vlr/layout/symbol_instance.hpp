#pragma once

#include <vlr/style/types.hpp>
#include <vlr/style/variable_anchor_offset_collection.hpp>
#include <vlr/text/anchor.hpp>
#include <vlr/text/collision_geometry.hpp>
#include <vlr/text/positioned_icon.hpp>
#include <vlr/text/quads.hpp>
#include <vlr/text/shaping.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/padding.hpp>
#include <vlr/util/source_location.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

class TaggedString;
class IndexedSubfeature;

// The shapings of one label: right-justified (which is also the plain horizontal one), centre- and
// left-justified, and vertical. A single-line label needs only its first shaping with glyphs.
struct ShapedLabelText {
    ShapedText right;
    ShapedText center;
    ShapedText left;
    ShapedText vertical;
    bool singleLine = false;

    // The first horizontal shaping with glyphs, else the right-justified one.
    const ShapedText& defaultHorizontal() const;
};

// Whether one of the shaping's lines holds a glyph.
bool hasGlyphs(const ShapedText& shaping);

// The quads of one label's glyphs and icon and the line it follows. Only the building of the
// bucket's vertices reads them; instances share one record per line. The last instance to hold it
// hands the line on to its bucket symbols rather than a copy.
struct SymbolInstanceQuads {
    SymbolInstanceQuads(GeometryCoordinates line, const ShapedLabelText& shapedText,
                        const std::optional<PositionedIcon>& shapedIcon,
                        const std::optional<PositionedIcon>& verticallyShapedIcon, float textRotate,
                        style::AlignmentType textRotationAlignment, bool textAlongLine,
                        const std::array<float, 2>& textOffset, const ImageMap& imageMap, float iconRotate,
                        SymbolContent iconType, bool hasIconTextFit, bool allowVerticalPlacement);

    GeometryCoordinates line;
    SymbolQuads rightGlyphQuads;
    SymbolQuads centerGlyphQuads;
    SymbolQuads leftGlyphQuads;
    SymbolQuads verticalGlyphQuads;
    std::optional<SymbolQuads> iconQuads;
    std::optional<SymbolQuads> verticalIconQuads;
};

// One placeable text and/or icon of one feature at one anchor. The guard words between the members
// let every reader check that nothing wrote over the instance; a failed check is logged once and
// marks the instance corrupted, so that every later check fails silently and readers skip it.
class SymbolInstance {
public:
    static constexpr std::uint64_t guardValue = 0x123456780abcdeffULL;
    // Keys this long or longer count as corrupted.
    static constexpr std::size_t maxKeyLength = 10001;

    SymbolInstance(const Anchor& anchor, std::shared_ptr<SymbolInstanceQuads> quads,
                   const ShapedLabelText& shapedText, const std::optional<PositionedIcon>& shapedIcon,
                   const std::optional<PositionedIcon>& verticallyShapedIcon, float textBoxScale,
                   float textPadding, style::SymbolPlacementType textPlacement,
                   const std::array<float, 2>& textOffset, float iconBoxScale, const Padding& iconPadding,
                   const std::array<float, 2>& iconOffset,
                   std::shared_ptr<const IndexedSubfeature> indexedFeature, std::size_t featureListIndex,
                   std::size_t sourceFeatureIndex, std::u16string key, float overscaling, float iconRotation,
                   float textRotation,
                   const std::optional<VariableAnchorOffsetCollection>& variableAnchorOffsets,
                   bool allowVerticalPlacement, SymbolContent iconType);

    // The guard words and the key; logs the first failure. Placement checks every instance several
    // times a pass, so an intact one is told in one sweep over the guards.
    bool check(const util::SourceLocation& location) const {
        return (!corrupted && guardsIntact() && key.size() < maxKeyLength) || checkFailed(location);
    }
    // The placed indexes against the sizes of the bucket's text, icon and SDF icon symbol lists;
    // checked as often as the guards.
    bool checkIndexes(std::size_t textCount, std::size_t iconCount, std::size_t sdfIconCount,
                      const util::SourceLocation& location) const {
        const auto within = [](const std::optional<std::size_t>& index, std::size_t count) {
            return !index || *index < count;
        };
        const std::size_t icons = hasSdfIcon() ? sdfIconCount : iconCount;
        return (!corrupted && within(rightTextPlacedIndex, textCount) &&
                within(centerTextPlacedIndex, textCount) && within(leftTextPlacedIndex, textCount) &&
                within(verticalTextPlacedIndex, textCount) && within(iconPlacedIndex, icons) &&
                within(verticalIconPlacedIndex, icons)) ||
               indexesFailed(textCount, icons, location);
    }
    void releaseQuads() { quads.reset(); }
    std::vector<style::TextVariableAnchorType> variableAnchors() const;

    bool hasText() const { return (static_cast<std::uint8_t>(contentFlags) & 1) != 0; }
    bool hasIcon() const { return (static_cast<std::uint8_t>(contentFlags) & 6) != 0; }
    bool hasSdfIcon() const { return (static_cast<std::uint8_t>(contentFlags) & 4) != 0; }

    using Guard = std::uint64_t;

    std::shared_ptr<SymbolInstanceQuads> quads;
    Guard guard1 = guardValue;
    Anchor anchor;
    Guard guard2 = guardValue;
    SymbolContent contentFlags = SymbolContent::None;
    Guard guard3 = guardValue;
    std::size_t rightQuadCount = 0;
    Guard guard4 = guardValue;
    std::size_t centerQuadCount = 0;
    Guard guard5 = guardValue;
    std::size_t leftQuadCount = 0;
    Guard guard6 = guardValue;
    std::size_t verticalQuadCount = 0;
    Guard guard7 = guardValue;
    std::size_t iconQuadCount = 0;
    Guard guard8 = guardValue;
    CollisionGeometry textCollision;
    Guard guard9 = guardValue;
    CollisionGeometry iconCollision;
    Guard guard10 = guardValue;
    std::optional<CollisionGeometry> verticalTextCollision;
    Guard guard11 = guardValue;
    std::optional<CollisionGeometry> verticalIconCollision;
    Guard guard12 = guardValue;
    WritingModeType orientations = WritingModeType::None;
    Guard guard13 = guardValue;
    std::size_t featureListIndex = 0;
    Guard guard14 = guardValue;
    std::size_t sourceFeatureIndex = 0;
    Guard guard15 = guardValue;
    std::array<float, 2> textOffset{};
    Guard guard16 = guardValue;
    std::array<float, 2> iconOffset{};
    Guard guard17 = guardValue;
    std::u16string key;
    Guard guard18 = guardValue;
    std::optional<std::size_t> rightTextPlacedIndex;
    Guard guard19 = guardValue;
    std::optional<std::size_t> centerTextPlacedIndex;
    Guard guard20 = guardValue;
    std::optional<std::size_t> leftTextPlacedIndex;
    Guard guard21 = guardValue;
    std::optional<std::size_t> verticalTextPlacedIndex;
    Guard guard22 = guardValue;
    std::optional<std::size_t> iconPlacedIndex;
    Guard guard23 = guardValue;
    std::optional<std::size_t> verticalIconPlacedIndex;
    Guard guard24 = guardValue;
    float textCollisionScale = 0;
    Guard guard25 = guardValue;
    std::optional<VariableAnchorOffsetCollection> variableAnchorOffsets;
    Guard guard26 = guardValue;
    bool singleLineText = false;
    Guard guard27 = guardValue;
    std::uint32_t crossTileId = 0;
    Guard guard28 = guardValue;
    // Written by the checks even through a const instance; one thread at a time.
    mutable bool corrupted = false;

private:
    static constexpr Guard SymbolInstance::*guards[] = {
        &SymbolInstance::guard1,  &SymbolInstance::guard2,  &SymbolInstance::guard3,
        &SymbolInstance::guard4,  &SymbolInstance::guard5,  &SymbolInstance::guard6,
        &SymbolInstance::guard7,  &SymbolInstance::guard8,  &SymbolInstance::guard9,
        &SymbolInstance::guard10, &SymbolInstance::guard11, &SymbolInstance::guard12,
        &SymbolInstance::guard13, &SymbolInstance::guard14, &SymbolInstance::guard15,
        &SymbolInstance::guard16, &SymbolInstance::guard17, &SymbolInstance::guard18,
        &SymbolInstance::guard19, &SymbolInstance::guard20, &SymbolInstance::guard21,
        &SymbolInstance::guard22, &SymbolInstance::guard23, &SymbolInstance::guard24,
        &SymbolInstance::guard25, &SymbolInstance::guard26, &SymbolInstance::guard27,
        &SymbolInstance::guard28};

    // Every guard read at its own offset in one expression: a walk over the table of member
    // pointers loads each pointer as well as its word, and placement checks thousands of
    // instances several times a pass. The table above names the same words in the same order.
    bool guardsIntact() const {
        const Guard changed =
            (guard1 ^ guardValue) | (guard2 ^ guardValue) | (guard3 ^ guardValue) | (guard4 ^ guardValue) |
            (guard5 ^ guardValue) | (guard6 ^ guardValue) | (guard7 ^ guardValue) | (guard8 ^ guardValue) |
            (guard9 ^ guardValue) | (guard10 ^ guardValue) | (guard11 ^ guardValue) | (guard12 ^ guardValue) |
            (guard13 ^ guardValue) | (guard14 ^ guardValue) | (guard15 ^ guardValue) |
            (guard16 ^ guardValue) | (guard17 ^ guardValue) | (guard18 ^ guardValue) |
            (guard19 ^ guardValue) | (guard20 ^ guardValue) | (guard21 ^ guardValue) |
            (guard22 ^ guardValue) | (guard23 ^ guardValue) | (guard24 ^ guardValue) |
            (guard25 ^ guardValue) | (guard26 ^ guardValue) | (guard27 ^ guardValue) | (guard28 ^ guardValue);
        return changed == 0;
    }
    // Finds what failed, reports it and answers false.
    bool checkFailed(const util::SourceLocation& location) const;
    // Reports the first index out of its list.
    bool indexesFailed(std::size_t textCount, std::size_t iconCount,
                       const util::SourceLocation& location) const;
    void fail(const std::string& message, const util::SourceLocation& location) const;
};

} // namespace vlr
