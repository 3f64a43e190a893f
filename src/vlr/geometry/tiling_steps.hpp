#pragma once

#include <vlr/geometry/tile_feature.hpp>
#include <vlr/geometry/tiling_feature.hpp>
#include <vlr/util/geojson.hpp>

#include <cstdint>

// The steps of cutting GeoJSON into tiles, for callers that cut one tile
// without an index. Distances and tolerances are in units of the projected
// unit square: a tile of zoom z is 2^-z wide.
namespace vlr::tiling {

enum class Axis : std::uint8_t { X, Y };

// Projects the features, with the simplification importance of their
// vertices down to the given tolerance. Geometry collections are flattened
// into one feature per member, empty geometry and non-finite positions are
// dropped, rings are closed. With line metrics each line of a multi-line
// becomes a feature of its own, so that its length is its own.
ProjectedFeatures convert(const FeatureCollection& features, double tolerance, bool lineMetrics);

// Keeps what lies within [k1, k2] on the axis; cut lines become several
// lines (several features with line metrics), cut rings stay closed, and a
// polygon whose outer ring vanishes goes with its holes. minAll and maxAll
// bound all features on that axis, so that the common cases are cheap.
ProjectedFeatures clip(const ProjectedFeatures& features, double k1, double k2, Axis axis, double minAll,
                       double maxAll, bool lineMetrics);

// Copies what lies within buffer of either side of the antimeridian to the
// far side, and brings features on the neighbouring world copies into view.
ProjectedFeatures wrap(const ProjectedFeatures& features, double buffer, bool lineMetrics);

// The features in coordinates of tile z/x/y of the given extent, simplified
// with the tolerance (not at all when it is 0). Outer rings come out
// clockwise in tile coordinates and holes counterclockwise, whatever their
// input winding. With line metrics, lines carry "caskel_clip_start" and
// "caskel_clip_end": where along the whole line they start and end, as
// fractions of its length.
TileFeatures buildTile(const ProjectedFeatures& features, std::uint8_t z, std::uint32_t x, std::uint32_t y,
                       std::uint16_t extent, double tolerance, bool lineMetrics);

} // namespace vlr::tiling
