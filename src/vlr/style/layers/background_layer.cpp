#include <vlr/style/layers/background_layer.hpp>

#include <vlr/style/layers/layer_conversions.hpp>

namespace vlr::style {

BackgroundLayer::~BackgroundLayer() = default;

} // namespace vlr::style
