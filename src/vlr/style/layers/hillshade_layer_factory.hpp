/*
 * Binds the hillshade layer class to its type record through the shared factory template.
 */
#pragma once

#include <vlr/style/layers/hillshade_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

namespace vlr {

class HillshadeLayerFactory final
    : public StyleLayerFactory<style::HillshadeLayer, style::hillshadeLayerTypeInfo> {};

} // namespace vlr
