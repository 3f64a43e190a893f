#pragma once

#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

// Fill-extrusion groups are laid out for their pattern images; the layout builds the bucket.
class FillExtrusionLayerFactory final
    : public StyleLayerFactory<style::FillExtrusionLayer, style::fillExtrusionLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};

} // namespace vlr
