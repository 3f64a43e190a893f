/*
 * Makes the render layer of a line layer from its style implementation, and hands tile layout to
 * LinePatternLayout. Both answer null when memory runs out.
 */
#include <vlr/style/layers/line_layer_factory.hpp>

#include <vlr/renderer/layers/render_line_layer.hpp>
#include <vlr/style/layers/pattern_layout.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
LineLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        // The downcast is unchecked, so the caller must pass a line layer's implementation.
        return std::make_unique<RenderLineLayer>(std::static_pointer_cast<const style::LineLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Layout> LineLayerFactory::createLayout(const LayoutParameters& parameters,
                                                       std::unique_ptr<GeometryTileLayer> layer,
                                                       const LayerGroup& group) {
    return LinePatternLayout::create(parameters, std::move(layer), group);
}

} // namespace vlr
