/*
 * Makes the render layer for a custom-drawable layer's implementation, which must be of that type
 * because the downcast is unchecked. A failed allocation gives null instead of an exception.
 */
#include <vlr/style/layers/custom_drawable_layer_factory.hpp>

#include <vlr/renderer/layers/render_custom_drawable_layer.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
CustomDrawableLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderCustomDrawableLayer>(
            std::static_pointer_cast<const style::CustomDrawableLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
