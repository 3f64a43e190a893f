/*
 * Makes the render layer of a symbol layer and the layout for a group of such layers in a tile,
 * turning a failed allocation into null in both cases.
 */
#include <vlr/style/layers/symbol_layer_factory.hpp>

#include <vlr/layout/layout_parameters.hpp>
#include <vlr/layout/symbol_layout.hpp>
#include <vlr/renderer/layers/render_symbol_layer.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
SymbolLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    // The function is noexcept, so any exception other than bad_alloc would end the process.
    try {
        // The cast shares ownership and checks nothing: the implementation must be a symbol
        // layer's.
        return std::make_unique<RenderSymbolLayer>(
            std::static_pointer_cast<const style::SymbolLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// What reading the tile's features throws reaches the tile worker, which reports it as a tile
// error.
std::unique_ptr<Layout> SymbolLayerFactory::createLayout(const LayoutParameters& parameters,
                                                         std::unique_ptr<GeometryTileLayer> layer,
                                                         const LayerGroup& group) {
    try {
        return std::make_unique<SymbolLayout>(parameters.bucketParameters, group, std::move(layer),
                                              parameters);
    } catch (const std::bad_alloc&) {
        // The tile layer was taken by value, so the caller no longer has it even when null is
        // returned.
        return nullptr;
    }
}

} // namespace vlr
