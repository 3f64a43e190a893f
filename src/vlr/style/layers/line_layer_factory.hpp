#pragma once

#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

// Line groups are laid out for their pattern images; the layout builds the bucket.
class LineLayerFactory final : public StyleLayerFactory<style::LineLayer, style::lineLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};

} // namespace vlr
