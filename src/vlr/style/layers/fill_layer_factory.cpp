/*
 * Builds the fill type's render layer and its tile layout. createRenderLayer answers null when
 * memory runs out, while createLayout hands the tile layer's ownership on to the pattern layout.
 */
#include <vlr/style/layers/fill_layer_factory.hpp>

#include <vlr/renderer/layers/render_fill_layer.hpp>
#include <vlr/style/layers/pattern_layout.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
FillLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        // The cast does not check the type, so impl must hold a FillLayerImpl; the resulting
        // pointer shares its ownership.
        return std::make_unique<RenderFillLayer>(std::static_pointer_cast<const style::FillLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Layout> FillLayerFactory::createLayout(const LayoutParameters& parameters,
                                                       std::unique_ptr<GeometryTileLayer> layer,
                                                       const LayerGroup& group) {
    return FillPatternLayout::create(parameters, std::move(layer), group);
}

} // namespace vlr
