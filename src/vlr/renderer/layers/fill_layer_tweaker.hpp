#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class UniformBuffer;
} // namespace gfx

// Writes the blocks of a fill layer's drawables: the layer-wide colours and opacity, and per
// drawable its matrix, interpolation factors and pattern coordinates. Render thread; owned by
// its render layer.
class FillLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;

private:
    std::shared_ptr<gfx::UniformBuffer> evaluatedPropsUniformBuffer_;
};

} // namespace vlr
