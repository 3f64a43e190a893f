/*
 * Holds the defaulted destructor of raster layers.
 */
#include <vlr/style/layers/raster_layer.hpp>

namespace vlr::style {

RasterLayer::~RasterLayer() = default;

} // namespace vlr::style
