#pragma once

#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

namespace vlr {

class HeatmapLayerFactory final : public StyleLayerFactory<style::HeatmapLayer, style::heatmapLayerTypeInfo> {
};

} // namespace vlr
