/*
 * Joins the raster layer class and its type info to the shared factory template.
 */
#pragma once

#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

namespace vlr {

class RasterLayerFactory final : public StyleLayerFactory<style::RasterLayer, style::rasterLayerTypeInfo> {};

} // namespace vlr
