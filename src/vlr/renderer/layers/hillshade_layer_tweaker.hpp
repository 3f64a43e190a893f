#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class UniformBuffer;
} // namespace gfx

// Writes the blocks of a hillshade layer's shading drawables: the layer-wide colours, and per
// drawable its matrix, the latitudes of its tile and the light. Render thread; owned by its
// render layer.
class HillshadeLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;

private:
    std::shared_ptr<gfx::UniformBuffer> evaluatedPropsUniformBuffer_;
};

} // namespace vlr
