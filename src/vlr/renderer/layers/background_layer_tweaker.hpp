#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

namespace vlr {

// Writes the tile matrices and the colour or pattern block of a background layer. Render
// thread; owned by its render layer.
class BackgroundLayerTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;

    void apply(LayerGroupBase& group, const PaintParameters& parameters) override;
};

} // namespace vlr
