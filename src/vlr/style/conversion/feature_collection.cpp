/*
 * Wraps whichever of the three GeoJSON kinds is held into one feature list, so that callers handle
 * a single shape.
 */
#include <vlr/style/conversion/feature_collection.hpp>

namespace vlr::style::conversion {

FeatureCollection toFeatureCollection(const GeoJSON& geojson) {
    if (const auto* geometry = geojson.getIf<Geometry>()) {
        // The two empty braces leave the properties and the id unset.
        return {GeoJSONFeature{*geometry, {}, {}}};
    }
    if (const auto* feature = geojson.getIf<GeoJSONFeature>()) {
        return {*feature};
    }
    return geojson.get<FeatureCollection>();
}

} // namespace vlr::style::conversion
