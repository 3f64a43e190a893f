/*
 * Describes each layer type by one constant record that states what the type needs: a source, a 3D
 * pass, a layout step, fading tiles, a cross-tile index and a kind of tile. The factories hand out
 * the addresses of these records, and the layer implementations take them as template arguments,
 * so a type's name and traits are stated in one place. Being inline, each record is one object
 * with one address in the whole program.
 */
#pragma once

#include <vlr/style/layer_type_info.hpp>

namespace vlr::style {

// The traits of every layer type, one record each.

namespace detail {
using S = LayerTypeInfo::Source;
using P = LayerTypeInfo::Pass3D;
using L = LayerTypeInfo::Layout;
using F = LayerTypeInfo::FadingTiles;
using C = LayerTypeInfo::CrossTileIndex;
using K = LayerTypeInfo::TileKind;

// The types that draw on their own, without a source or tiles.
constexpr LayerTypeInfo standalone(const char* type) {
    // The members are given by position: name, source, 3D pass, layout, fading tiles, cross-tile
    // index, tile kind. The function has to be constexpr because it initialises constexpr records
    // below.
    return {type,           S::NotRequired, P::NotRequired, L::NotRequired,
            F::NotRequired, C::NotRequired, K::NotRequired};
}
} // namespace detail

// Layout is Required, which agrees with the fill factory's override of createLayout.
inline constexpr LayerTypeInfo fillLayerTypeInfo{"fill",
                                                 detail::S::Required,
                                                 detail::P::NotRequired,
                                                 detail::L::Required,
                                                 detail::F::NotRequired,
                                                 detail::C::NotRequired,
                                                 detail::K::Geometry};
// Same traits as fill; only the name differs.
inline constexpr LayerTypeInfo lineLayerTypeInfo{"line",
                                                 detail::S::Required,
                                                 detail::P::NotRequired,
                                                 detail::L::Required,
                                                 detail::F::NotRequired,
                                                 detail::C::NotRequired,
                                                 detail::K::Geometry};
// The traits equal those of fill and line, though here the layout serves the order of the circles
// and not pattern images.
inline constexpr LayerTypeInfo circleLayerTypeInfo{"circle",
                                                   detail::S::Required,
                                                   detail::P::NotRequired,
                                                   detail::L::Required,
                                                   detail::F::NotRequired,
                                                   detail::C::NotRequired,
                                                   detail::K::Geometry};
// The one type here that asks for fading tiles and a cross-tile index.
inline constexpr LayerTypeInfo symbolLayerTypeInfo{"symbol",
                                                   detail::S::Required,
                                                   detail::P::NotRequired,
                                                   detail::L::Required,
                                                   detail::F::Required,
                                                   detail::C::Required,
                                                   detail::K::Geometry};
// Its tiles are of the Raster kind, and no layout is asked for.
inline constexpr LayerTypeInfo rasterLayerTypeInfo{"raster",
                                                   detail::S::Required,
                                                   detail::P::NotRequired,
                                                   detail::L::NotRequired,
                                                   detail::F::NotRequired,
                                                   detail::C::NotRequired,
                                                   detail::K::Raster};
inline constexpr LayerTypeInfo backgroundLayerTypeInfo = detail::standalone("background");
// The only record with the RasterDEM tile kind; like raster it needs no layout, but it does need
// the 3D pass.
inline constexpr LayerTypeInfo hillshadeLayerTypeInfo{"hillshade",
                                                      detail::S::Required,
                                                      detail::P::Required,
                                                      detail::L::NotRequired,
                                                      detail::F::NotRequired,
                                                      detail::C::NotRequired,
                                                      detail::K::RasterDEM};
// Needs both the 3D pass and a layout, a combination no other record has.
inline constexpr LayerTypeInfo fillExtrusionLayerTypeInfo{
    "fill-extrusion",       detail::S::Required,    detail::P::Required, detail::L::Required,
    detail::F::NotRequired, detail::C::NotRequired, detail::K::Geometry};
// Reads geometry tiles without a layout: the tile worker adds features straight to the bucket, so
// Layout has to stay NotRequired while the factory makes buckets and not layouts.
inline constexpr LayerTypeInfo heatmapLayerTypeInfo{"heatmap",
                                                    detail::S::Required,
                                                    detail::P::Required,
                                                    detail::L::NotRequired,
                                                    detail::F::NotRequired,
                                                    detail::C::NotRequired,
                                                    detail::K::Geometry};
inline constexpr LayerTypeInfo customLayerTypeInfo = detail::standalone("custom");
// Standalone, yet still created from style JSON, unlike custom and custom-drawable.
inline constexpr LayerTypeInfo locationIndicatorLayerTypeInfo = detail::standalone("location-indicator");
inline constexpr LayerTypeInfo customDrawableLayerTypeInfo = detail::standalone("custom-drawable");

} // namespace vlr::style
