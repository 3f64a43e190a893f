/*
 * Makes the render layer of a location indicator from its style implementation, and answers null
 * when memory runs out.
 */
#include <vlr/style/layers/location_indicator_layer_factory.hpp>

#include <vlr/renderer/layers/render_location_indicator_layer.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
LocationIndicatorLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        // The downcast is unchecked: the implementation must be a location indicator's.
        return std::make_unique<RenderLocationIndicatorLayer>(
            std::static_pointer_cast<const style::LocationIndicatorLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
