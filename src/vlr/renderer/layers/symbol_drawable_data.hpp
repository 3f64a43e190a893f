#pragma once

#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/style/types.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vlr {

// What a symbol drawable draws: glyphs, plain icons or icons drawn from a signed distance field.
enum class SymbolType : std::uint8_t { Text, Icon, IconSDF };

// The size of a drawable's symbols at a zoom, as the size property's binder gives it.
struct SymbolSizeValues {
    bool zoomConstant = true;
    bool featureConstant = true;
    float sizeT = 0;
    float size = 0;
};

// What a symbol drawable's blocks were last made from; blocks made from the same would come out
// the same. The serials are the tweaker's, of its view and of its evaluated properties.
struct SymbolBlockInputs {
    std::uint64_t view = 0;
    std::uint64_t properties = 0;
    std::array<float, 2> textureSize{};
    std::array<float, 2> secondTextureSize{};
    bool bucketVariablePlacement = false;

    bool operator==(const SymbolBlockInputs&) const = default;
};

// A symbol drawable's record for its tweaker: which binders of the bucket it reads (text or
// icon), how its symbols are aligned and placed, and its size property at the frame's zoom.
class SymbolDrawableData final : public LayerDrawableData {
public:
    using SizeAtZoom = std::function<SymbolSizeValues(float zoom)>;

    SymbolDrawableData(const PaintPropertyBinders* binders_, bool isHalo_, bool bucketVariablePlacement_,
                       SymbolType symbolType_, style::AlignmentType pitchAlignment_,
                       style::AlignmentType rotationAlignment_, style::SymbolPlacementType placement_,
                       style::IconTextFitType textFit_, SizeAtZoom size_)
        : LayerDrawableData(binders_)
        , isHalo(isHalo_)
        , bucketVariablePlacement(bucketVariablePlacement_)
        , symbolType(symbolType_)
        , pitchAlignment(pitchAlignment_)
        , rotationAlignment(rotationAlignment_)
        , placement(placement_)
        , textFit(textFit_)
        , size(std::move(size_)) {}

    bool isHalo;
    // Copied from the bucket each update: placement moved some of its text to a variable anchor,
    // and those vertices lie in the label plane already.
    bool bucketVariablePlacement;
    SymbolType symbolType;
    style::AlignmentType pitchAlignment;
    style::AlignmentType rotationAlignment;
    style::SymbolPlacementType placement;
    style::IconTextFitType textFit;
    SizeAtZoom size;
    // Unset until the tweaker first writes the blocks.
    std::optional<SymbolBlockInputs> blockInputs;
};

// A collision debug drawable keeps the paint translation of the text or icon it outlines.
class SymbolCollisionDrawableData final : public gfx::DrawableData {
public:
    SymbolCollisionDrawableData(std::array<float, 2> translate_, style::TranslateAnchorType translateAnchor_)
        : translate(translate_)
        , translateAnchor(translateAnchor_) {}

    std::array<float, 2> translate;
    style::TranslateAnchorType translateAnchor;
};

} // namespace vlr
