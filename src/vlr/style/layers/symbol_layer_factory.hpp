#pragma once

#include <vlr/style/layers/style_layer_factory.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <memory>

namespace vlr {

class SymbolLayerFactory final : public StyleLayerFactory<style::SymbolLayer, style::symbolLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    // The symbol layout of the group; only a failed allocation answers null.
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};

} // namespace vlr
