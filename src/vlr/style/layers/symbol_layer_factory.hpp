#pragma once

#include <vlr/style/layers/style_layer_factory.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

namespace vlr {

class SymbolLayerFactory final : public StyleLayerFactory<style::SymbolLayer, style::symbolLayerTypeInfo> {};

} // namespace vlr
