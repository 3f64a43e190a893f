#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <cstdint>

namespace vlr {

// Writes the blocks of a fill-extrusion layer's drawables: every frame the layer-wide colour,
// heights, opacity and the light, and per drawable its matrix, height factor, pattern
// coordinates and interpolation factors. Render thread; owned by its render layer.
class FillExtrusionLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;

    // The factor from a wall's height to pattern units at a tile's canonical zoom.
    static float heightFactor(std::uint8_t tileZoom);
};

} // namespace vlr
