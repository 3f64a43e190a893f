#pragma once

#include <vlr/util/geojson.hpp>

namespace vlr::style::conversion {

// The features of a GeoJSON value: a bare geometry becomes one feature without properties or id.
FeatureCollection toFeatureCollection(const GeoJSON& geojson);

} // namespace vlr::style::conversion
