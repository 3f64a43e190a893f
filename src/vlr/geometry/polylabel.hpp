#pragma once

#include <vlr/util/geometry.hpp>

#include <optional>

namespace vlr {

// The pole of inaccessibility of a polygon (outer ring first, then its holes): the inside point
// farthest from every edge, found to within precision by refining square cells in the order of
// the best distance they could still hold. An empty or flat polygon gives a corner of its box.
Point<double> poleOfInaccessibility(const GeometryCollection& polygon, double precision);

// The pole, or nothing when it could not give an anchor (a point of floats) in [0, extent) on both
// axes, known before searching: this spares the search for a label that a tile would drop. A
// pole found may still lie outside.
std::optional<Point<double>> poleOfInaccessibilityWithin(const GeometryCollection& polygon, double precision,
                                                         float extent);

// Distance from the point to the nearest edge of the polygon's rings; negative outside.
double signedDistanceToPolygon(const Point<double>& point, const GeometryCollection& polygon);

// Whether the search may measure on the processor's widest lanes (the default) or only on the two
// every processor has. Both give the same results: the choice is there so that both are tested.
void allowWideLanesInPoleSearch(bool allowed);

} // namespace vlr
