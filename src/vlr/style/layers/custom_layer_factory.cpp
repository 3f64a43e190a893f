/*
 * Makes the render layer for a custom layer's implementation, which must be of that type since the
 * downcast is unchecked. A failed allocation gives null.
 */
#include <vlr/style/layers/custom_layer_factory.hpp>

#include <vlr/renderer/layers/render_custom_layer.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
CustomLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderCustomLayer>(
            std::static_pointer_cast<const style::CustomLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
