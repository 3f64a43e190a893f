/*
 * Defines the hillshade layer's destructor, which the class macro only declares.
 */
#include <vlr/style/layers/hillshade_layer.hpp>

namespace vlr::style {

HillshadeLayer::~HillshadeLayer() = default;

} // namespace vlr::style
