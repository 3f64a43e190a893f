/*
 * Makes the render layer for a background layer's implementation. The downcast is unchecked, so
 * the implementation must be a background one; a failed allocation gives null.
 */
#include <vlr/style/layers/background_layer_factory.hpp>

#include <vlr/renderer/layers/render_background_layer.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
BackgroundLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderBackgroundLayer>(
            std::static_pointer_cast<const style::BackgroundLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        // The function is noexcept, so an exception of another type would end the program here.
        return nullptr;
    }
}

} // namespace vlr
