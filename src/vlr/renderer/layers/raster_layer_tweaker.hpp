#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class UniformBuffer;
} // namespace gfx

// Writes the blocks of a raster layer's drawables: the layer-wide colour adjustments, and per
// drawable its matrix, of its tile or, for an image source's drawable, of the image's tile.
// Tiles never cross-fade: the drawable's own texture stands for the parent's too. Render thread;
// owned by its render layer.
class RasterLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;

private:
    std::shared_ptr<gfx::UniformBuffer> evaluatedPropsUniformBuffer_;
};

} // namespace vlr
