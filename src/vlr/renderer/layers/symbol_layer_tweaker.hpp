#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class UniformBuffer;
} // namespace gfx

// Writes the blocks of a symbol layer's text and icon drawables: beside the tile matrix, the
// matrices into the label plane and from it to clip space that keep labels upright and facing
// the viewport, and the symbol size at the frame's zoom. Render thread; owned by its render
// layer.
class SymbolLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;

private:
    std::shared_ptr<gfx::UniformBuffer> evaluatedPropsUniformBuffer_;
};

} // namespace vlr
