#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

namespace vlr {

// Writes the layer-wide block of a heatmap layer's colour pass: the matrix that spans the
// framebuffer, rewritten every frame so that a resize takes effect at once, and the opacity.
// Render thread; owned by its render layer.
class HeatmapTextureLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;
};

} // namespace vlr
