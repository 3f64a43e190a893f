/*
 * Makes the two objects a fill-extrusion layer needs outside the style: its render layer and, for
 * each group in a tile, its pattern layout.
 */
#include <vlr/style/layers/fill_extrusion_layer_factory.hpp>

#include <vlr/renderer/layers/render_fill_extrusion_layer.hpp>
#include <vlr/style/layers/pattern_layout.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
FillExtrusionLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    // Only a failed allocation becomes null; the implementation must be a fill-extrusion one.
    try {
        return std::make_unique<RenderFillExtrusionLayer>(
            std::static_pointer_cast<const style::FillExtrusionLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Layout> FillExtrusionLayerFactory::createLayout(const LayoutParameters& parameters,
                                                                std::unique_ptr<GeometryTileLayer> layer,
                                                                const LayerGroup& group) {
    // The source layer's ownership passes on to the layout's own create function, and nothing is
    // caught here.
    return FillExtrusionPatternLayout::create(parameters, std::move(layer), group);
}

} // namespace vlr
