#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

namespace vlr {

// Writes the blocks of the collision debug boxes and circles of a symbol layer's tiles. Render
// thread; owned by the symbol render layer.
class CollisionLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;
};

} // namespace vlr
