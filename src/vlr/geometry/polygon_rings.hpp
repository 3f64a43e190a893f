#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <vector>

namespace vlr {

// Twice the signed area of a ring: positive when it runs clockwise in tile
// coordinates (y pointing down), 0 for a degenerate ring.
double ringSignedArea(const GeometryCoordinates& ring);

// The same, exactly, for decisions that must not round.
std::int64_t ringTwiceArea(const GeometryCoordinates& ring);

// Splits a flat ring list into polygons, each an outer ring followed by its
// holes. The first ring of non-zero area sets the outer winding; rings of
// zero area are dropped.
std::vector<GeometryCollection> groupRingsIntoPolygons(const GeometryCollection& rings);

// The rings of one polygon feature repaired under the even-odd rule: no
// self-intersections, outer rings with a positive ringSignedArea each followed
// by its holes (negative), every ring closed. Rings without area vanish.
// Throws std::runtime_error when the clipper fails.
GeometryCollection normalizePolygonRings(const GeometryCollection& rings);

// Keeps the outer ring and the maxHoles holes of largest absolute area.
void keepLargestHoles(GeometryCollection& polygon, std::uint32_t maxHoles);

} // namespace vlr
