#include <vlr/style/layers/symbol_layer_factory.hpp>

#include <vlr/renderer/layers/render_symbol_layer.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
SymbolLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderSymbolLayer>(
            std::static_pointer_cast<const style::SymbolLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
