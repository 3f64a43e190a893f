/*
 * Turns a symbol annotation into a point feature of one tile. The position is projected with Web
 * Mercator to a fraction of the world, scaled to the zoom level, made relative to the tile and
 * then rounded to tile units.
 */
#include <vlr/annotation/symbol_annotation_impl.hpp>

#include <vlr/annotation/annotation_tile_data.hpp>
#include <vlr/util/geo.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace vlr {

namespace {

// The latitude where the Web Mercator world becomes square; clamping to it keeps the logarithm
// finite at the poles.
constexpr double maxLatitude = 85.0511287798066;
constexpr double worldScale = 512.0 / 360.0;

// Truncated toward zero, then clamped to what a tile coordinate holds; NaN cannot reach here.
std::int16_t toTileCoordinate(double value) {
    const double truncated = std::trunc(value * 8192.0);
    return static_cast<std::int16_t>(std::clamp(truncated, -32768.0, 32767.0));
}

} // namespace

SymbolAnnotationImpl::SymbolAnnotationImpl(AnnotationID id_, SymbolAnnotation annotation_)
    : id(id_)
    , annotation(std::move(annotation_)) {}

void SymbolAnnotationImpl::updateLayer(const CanonicalTileID& tileID, AnnotationTileLayer& layer) const {
    std::unordered_map<std::string, std::string> properties{
        {"sprite", annotation.icon.empty() ? std::string("default_marker") : annotation.icon}};

    const LatLng latLng(annotation.geometry.y, annotation.geometry.x);
    const double n = std::ldexp(1.0, tileID.z);
    const double lat = std::clamp(latLng.latitude(), -maxLatitude, maxLatitude);
    // The factor 2^-9 cancels the 512 in worldScale, so the world runs from 0 to 1. Longitude 0
    // gives 0.5; at zoom 1, u is then 0 in column 1 and 1 in column 0, stored as 0 and 8192.
    const double worldX = (latLng.longitude() + 180.0) * worldScale * std::ldexp(1.0, -9);
    const double worldY =
        (180.0 - std::log(std::tan(lat * std::numbers::pi / 360.0 + std::numbers::pi / 4.0)) * 180.0 /
                     std::numbers::pi) *
        worldScale * std::ldexp(1.0, -9);
    const double u = worldX * n - static_cast<double>(tileID.x);
    const double v = worldY * n - static_cast<double>(tileID.y);

    layer.addFeature(id, FeatureType::Point, {{{toTileCoordinate(u), toTileCoordinate(v)}}},
                     std::move(properties));
}

} // namespace vlr
