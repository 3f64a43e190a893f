#include <vlr/style/layers/raster_layer.hpp>

#include <vlr/style/layers/layer_conversions.hpp>

namespace vlr::style {

RasterLayer::~RasterLayer() = default;

} // namespace vlr::style
