/*
 * Builds the render layer for a hillshade implementation, sharing ownership of it, and answers
 * null when the allocation fails.
 */
#include <vlr/style/layers/hillshade_layer_factory.hpp>

#include <vlr/renderer/layers/render_hillshade_layer.hpp>

#include <new>

namespace vlr {

std::unique_ptr<RenderLayer>
HillshadeLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderHillshadeLayer>(
            std::static_pointer_cast<const style::HillshadeLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
