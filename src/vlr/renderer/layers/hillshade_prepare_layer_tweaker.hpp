#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

namespace vlr {

// Writes the blocks of a hillshade layer's preparation drawables, each drawing one tile's
// elevations into its render target: the matrix onto the target, and how to read the elevation
// texture. Render thread; owned by its render layer.
class HillshadePrepareLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;
};

} // namespace vlr
