#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class UniformBuffer;
} // namespace gfx

// Writes the blocks of a heatmap layer's kernel drawables, which accumulate density in the
// layer's render target: the layer-wide weight, radius and intensity, and per drawable its
// matrix, extrusion scale and interpolation factors. Render thread; owned by its render layer.
class HeatmapLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;

private:
    std::shared_ptr<gfx::UniformBuffer> evaluatedPropsUniformBuffer_;
};

} // namespace vlr
