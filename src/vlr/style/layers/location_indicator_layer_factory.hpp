/*
 * Joins the location indicator's layer class and type info to the shared factory, which creates
 * the style layers, and replaces its null answer for render layers.
 */
#pragma once

#include <vlr/style/layers/location_indicator_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

class LocationIndicatorLayerFactory final
    : public StyleLayerFactory<style::LocationIndicatorLayer, style::locationIndicatorLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};

} // namespace vlr
