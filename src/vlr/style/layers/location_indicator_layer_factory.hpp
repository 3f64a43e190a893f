#pragma once

#include <vlr/style/layers/location_indicator_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

namespace vlr {

class LocationIndicatorLayerFactory final
    : public StyleLayerFactory<style::LocationIndicatorLayer, style::locationIndicatorLayerTypeInfo> {};

} // namespace vlr
