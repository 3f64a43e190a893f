/*
 * Defines the background layer's destructor out of line, with default behaviour.
 */
#include <vlr/style/layers/background_layer.hpp>

namespace vlr::style {

BackgroundLayer::~BackgroundLayer() = default;

} // namespace vlr::style
