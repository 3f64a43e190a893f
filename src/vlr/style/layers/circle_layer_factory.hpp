#pragma once

#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

// Circle groups are laid out for their order; the layout builds the bucket.
class CircleLayerFactory final : public StyleLayerFactory<style::CircleLayer, style::circleLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    std::unique_ptr<Layout> createLayout(const LayoutParameters& parameters,
                                         std::unique_ptr<GeometryTileLayer> layer,
                                         const LayerGroup& group) override;
};

} // namespace vlr
