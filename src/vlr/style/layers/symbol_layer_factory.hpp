#pragma once

#include <vlr/style/layers/style_layer_factory.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <memory>

namespace vlr {

class SymbolLayerFactory final : public StyleLayerFactory<style::SymbolLayer, style::symbolLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};

} // namespace vlr
