#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class UniformBuffer;
} // namespace gfx

// Writes the blocks of a line layer's drawables by their kind (plain, gradient, pattern,
// dashed), and binds a dashed drawable's pattern from the frame's line atlas. Render thread;
// owned by its render layer.
class LineLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;

private:
    std::shared_ptr<gfx::UniformBuffer> evaluatedPropsUniformBuffer_;
};

} // namespace vlr
