#include <vlr/style/layers/hillshade_layer.hpp>

#include <vlr/style/layers/layer_conversions.hpp>

namespace vlr::style {

HillshadeLayer::~HillshadeLayer() = default;

} // namespace vlr::style
