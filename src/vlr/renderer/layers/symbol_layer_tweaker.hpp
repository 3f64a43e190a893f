#pragma once

#include <vlr/renderer/layer_tweaker.hpp>

#include <vlr/util/mat4.hpp>

#include <cstdint>
#include <memory>
#include <optional>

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
    // The parts of the view the blocks are made from.
    struct View {
        mat4 projection{};
        double scale = 0;
        double bearing = 0;
        double pitch = 0;
        double fieldOfView = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;

        bool operator==(const View&) const = default;
    };

    std::shared_ptr<gfx::UniformBuffer> evaluatedPropsUniformBuffer_;
    std::optional<View> view_;
    // Taken anew from one counter of all symbol tweakers when the view or the properties change.
    std::uint64_t viewSerial_ = 0;
    std::uint64_t propertiesSerial_ = 0;
};

} // namespace vlr
