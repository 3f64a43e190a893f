/*
 * Turns the shaped text and icon of a label into quads, and then into instances that carry
 * collision geometry, quad counts and writing modes for one anchor. The quads record is built
 * first and shared; the instance constructor reads the line and the counts from it, so the record
 * must exist by then but may be released later. The remaining methods are the slow side of the
 * instance checks: they run when the inline tests in the header fail, find the cause, log it and
 * mark the instance corrupted.
 */
#include <vlr/layout/symbol_instance.hpp>

#include <vlr/tile/indexed_subfeature.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <string>

namespace vlr {

bool hasGlyphs(const ShapedText& shaping) {
    // A shaping can have lines that are all empty, so the presence of lines alone does not mean
    // there is something to draw.
    for (const ShapedLine& line : shaping.lines) {
        if (!line.glyphs.empty()) {
            return true;
        }
    }
    return false;
}

const ShapedText& ShapedLabelText::defaultHorizontal() const {
    if (hasGlyphs(right)) {
        return right;
    }
    if (hasGlyphs(center)) {
        return center;
    }
    if (hasGlyphs(left)) {
        return left;
    }
    // The result refers to a member even when no shaping has glyphs, so callers get an empty
    // shaping rather than null, valid as long as this label.
    return right;
}

SymbolInstanceQuads::SymbolInstanceQuads(GeometryCoordinates line_, const ShapedLabelText& shapedText,
                                         const std::optional<PositionedIcon>& shapedIcon,
                                         const std::optional<PositionedIcon>& verticallyShapedIcon,
                                         float textRotate, style::AlignmentType textRotationAlignment,
                                         bool textAlongLine, const std::array<float, 2>& textOffset,
                                         const ImageMap& imageMap, float iconRotate, SymbolContent iconType,
                                         bool hasIconTextFit, bool allowVerticalPlacement)
    : line(std::move(line_)) {
    // A vertical icon is used only alongside a horizontal one; without shapedIcon both quad lists
    // stay unset.
    if (shapedIcon) {
        iconQuads = buildIconQuads(*shapedIcon, iconType, hasIconTextFit, iconRotate);
        if (verticallyShapedIcon) {
            verticalIconQuads = buildIconQuads(*verticallyShapedIcon, iconType, hasIconTextFit, iconRotate);
        }
    }
    auto build = [&](const ShapedText& shaping) {
        return buildGlyphQuads(shaping, textRotate, textRotationAlignment, textAlongLine, imageMap,
                               allowVerticalPlacement, textOffset);
    };
    // The one shaping used goes into rightGlyphQuads whatever its justification, so readers find a
    // single-line label there. If only `center` has glyphs, its quads still land in the right list
    // and the other two stay empty.
    if (shapedText.singleLine) {
        for (const ShapedText* shaping : {&shapedText.right, &shapedText.center, &shapedText.left}) {
            if (hasGlyphs(*shaping)) {
                rightGlyphQuads = build(*shaping);
                break;
            }
        }
    } else {
        if (hasGlyphs(shapedText.right)) {
            rightGlyphQuads = build(shapedText.right);
        }
        if (hasGlyphs(shapedText.center)) {
            centerGlyphQuads = build(shapedText.center);
        }
        if (hasGlyphs(shapedText.left)) {
            leftGlyphQuads = build(shapedText.left);
        }
    }
    if (hasGlyphs(shapedText.vertical)) {
        verticalGlyphQuads = build(shapedText.vertical);
    }
}

namespace {

// Unlike defaultHorizontal, this tries the vertical shaping before falling back, so a label with
// only vertical glyphs still gets its collision geometry from real text.
const ShapedText& collisionShaping(const ShapedLabelText& shapedText) {
    for (const ShapedText* shaping :
         {&shapedText.right, &shapedText.center, &shapedText.left, &shapedText.vertical}) {
        if (hasGlyphs(*shaping)) {
            return *shaping;
        }
    }
    return shapedText.right;
}

std::uint8_t bits(WritingModeType mode) {
    return static_cast<std::uint8_t>(mode);
}

} // namespace

// Members are initialised in the order the class declares them, and the list relies on it: `quads`
// must be set, and not null, before the collision geometries read its line. indexedFeature is
// moved into textCollision, which is why iconCollision, declared after it, takes the pointer from
// there.
SymbolInstance::SymbolInstance(const Anchor& anchor_, std::shared_ptr<SymbolInstanceQuads> quads_,
                               const ShapedLabelText& shapedText,
                               const std::optional<PositionedIcon>& shapedIcon,
                               const std::optional<PositionedIcon>& verticallyShapedIcon, float textBoxScale,
                               float textPadding, style::SymbolPlacementType textPlacement,
                               const std::array<float, 2>& textOffset_, float iconBoxScale,
                               const Padding& iconPadding, const std::array<float, 2>& iconOffset_,
                               std::shared_ptr<const IndexedSubfeature> indexedFeature,
                               std::size_t featureListIndex_, std::size_t sourceFeatureIndex_,
                               std::u16string key_, float overscaling, float iconRotation, float textRotation,
                               const std::optional<VariableAnchorOffsetCollection>& variableAnchorOffsets_,
                               bool allowVerticalPlacement, SymbolContent iconType)
    : quads(std::move(quads_))
    , anchor(anchor_)
    , contentFlags(iconType)
    , textCollision(quads->line, anchor, collisionShaping(shapedText), textPadding,
                    textPlacement != style::SymbolPlacementType::Point, std::move(indexedFeature),
                    textBoxScale, overscaling, textRotation)
    , iconCollision(quads->line, anchor, shapedIcon, iconPadding, textCollision.indexedFeature, iconBoxScale,
                    iconRotation)
    , featureListIndex(featureListIndex_)
    , sourceFeatureIndex(sourceFeatureIndex_)
    , textOffset(textOffset_)
    , iconOffset(iconOffset_)
    , key(std::move(key_))
    , textCollisionScale(textBoxScale)
    , variableAnchorOffsets(variableAnchorOffsets_)
    , singleLineText(shapedText.singleLine) {
    const bool horizontal =
        !quads->rightGlyphQuads.empty() || !quads->centerGlyphQuads.empty() || !quads->leftGlyphQuads.empty();
    const bool vertical = !quads->verticalGlyphQuads.empty();
    // Bit 1 is what hasText tests, while the icon bits come from iconType. An iconType of 4 with
    // glyphs present gives 5, so hasText, hasIcon and hasSdfIcon are all true.
    if (horizontal || vertical) {
        contentFlags = static_cast<SymbolContent>(static_cast<std::uint8_t>(contentFlags) | 1);
    }
    // The vertical geometry is the same label turned a further 90 degrees. The icon's is nested
    // here, so it exists only together with vertical text.
    if (allowVerticalPlacement && hasGlyphs(shapedText.vertical)) {
        verticalTextCollision.emplace(quads->line, anchor, shapedText.vertical, textPadding,
                                      textPlacement != style::SymbolPlacementType::Point,
                                      textCollision.indexedFeature, textBoxScale, overscaling,
                                      textRotation + 90.0f);
        if (verticallyShapedIcon) {
            verticalIconCollision.emplace(quads->line, anchor, verticallyShapedIcon, iconPadding,
                                          textCollision.indexedFeature, iconBoxScale, iconRotation + 90.0f);
        }
    }
    // The counts are copied because releaseQuads may drop this instance's hold on the record,
    // after which they can no longer be read from it.
    rightQuadCount = quads->rightGlyphQuads.size();
    centerQuadCount = quads->centerGlyphQuads.size();
    leftQuadCount = quads->leftGlyphQuads.size();
    verticalQuadCount = quads->verticalGlyphQuads.size();
    iconQuadCount = quads->iconQuads ? quads->iconQuads->size() : 0;
    // A label with both kinds of quads gets both mode bits, so placement can tell which
    // orientations it has to choose from.
    std::uint8_t modes = 0;
    if (horizontal) {
        modes |= bits(WritingModeType::Horizontal);
    }
    if (vertical) {
        modes |= bits(WritingModeType::Vertical);
    }
    orientations = static_cast<WritingModeType>(modes);
}

void SymbolInstance::fail(const std::string& message, const util::SourceLocation& location) const {
    // Set through a const instance, which `mutable` permits. Both slow checks return early once it
    // is set, so an instance is logged once.
    corrupted = true;
    Log::Error(Event::Crash, message + " from " + location.function + " (" + location.file + ":" +
                                 std::to_string(location.line) + ")");
}

bool SymbolInstance::checkFailed(const util::SourceLocation& location) const {
    if (corrupted) {
        return false;
    }
    // The inline check only knows that some guard differs; this walk over the table finds the
    // first one. Positions are reported from 1, so a broken guard3, at table index 2, is logged as
    // 3.
    const auto* const broken = std::find_if(std::begin(guards), std::end(guards),
                                            [&](const auto guard) { return this->*guard != guardValue; });
    if (broken != std::end(guards)) {
        fail("SymbolInstance corrupted at " + std::to_string(broken - std::begin(guards) + 1) +
                 " with value " + std::to_string(this->**broken),
             location);
        return false;
    }
    // Reached only with all guards intact. A size of 10000 passes and 10001 fails.
    if (key.size() >= maxKeyLength) {
        fail("SymbolInstance key corrupted with size=" + std::to_string(key.size()), location);
    }
    // Every path answers false, as the inline check returns this value directly as its result.
    return false;
}

bool SymbolInstance::indexesFailed(std::size_t textCount, std::size_t icons,
                                   const util::SourceLocation& location) const {
    if (corrupted) {
        return false;
    }
    // An unset index passes, since that part was not placed. An index equal to the count already
    // fails: 5 is out of range for a list of 5.
    auto within = [&](const std::optional<std::size_t>& index, std::size_t count) {
        if (index && *index >= count) {
            fail("SymbolInstance index corrupted with value=" + std::to_string(*index) +
                     " size=" + std::to_string(count),
                 location);
            return false;
        }
        return true;
    };
    // `icons` is the size checkIndexes chose for this instance's kind of icon. The chain stops at
    // the first index out of range, so one failure is logged even if several are wrong.
    return within(rightTextPlacedIndex, textCount) && within(centerTextPlacedIndex, textCount) &&
           within(leftTextPlacedIndex, textCount) && within(verticalTextPlacedIndex, textCount) &&
           within(iconPlacedIndex, icons) && within(verticalIconPlacedIndex, icons);
}

// Keeps the order of the collection and leaves out the offsets; without a collection the result is
// empty.
std::vector<style::TextVariableAnchorType> SymbolInstance::variableAnchors() const {
    std::vector<style::TextVariableAnchorType> anchors;
    if (variableAnchorOffsets) {
        for (const AnchorOffsetPair& entry : *variableAnchorOffsets) {
            anchors.push_back(entry.anchor);
        }
    }
    return anchors;
}

} // namespace vlr
