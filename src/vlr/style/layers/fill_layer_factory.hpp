#pragma once

#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

// Fill groups are laid out for their pattern images; the layout builds the bucket.
class FillLayerFactory final : public StyleLayerFactory<style::FillLayer, style::fillLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};

} // namespace vlr
