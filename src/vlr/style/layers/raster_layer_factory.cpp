/*
 * Makes the render layer of a raster layer from its style implementation, answering null when
 * memory runs out.
 */
#include <vlr/style/layers/raster_layer_factory.hpp>

#include <vlr/renderer/layers/render_raster_layer.hpp>

#include <new>

namespace vlr {

std::unique_ptr<RenderLayer>
RasterLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        // The downcast is unchecked: the implementation must be a raster layer's.
        return std::make_unique<RenderRasterLayer>(
            std::static_pointer_cast<const style::RasterLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
