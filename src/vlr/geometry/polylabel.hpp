#pragma once

#include <vlr/util/geometry.hpp>

namespace vlr {

// The pole of inaccessibility of a polygon (outer ring first, then its holes): the inside point
// farthest from every edge, found to within precision by refining square cells in the order of
// the best distance they could still hold. An empty or flat polygon gives a corner of its box.
Point<double> poleOfInaccessibility(const GeometryCollection& polygon, double precision);

// Whether the pole could give an anchor (a point of floats) in [0, extent) on both axes: false only
// when no point the search could find lies there, which spares the search for a label that a
// tile would drop.
bool poleMayLieWithin(const GeometryCollection& polygon, float extent);

// Distance from the point to the nearest edge of the polygon's rings; negative outside.
double signedDistanceToPolygon(const Point<double>& point, const GeometryCollection& polygon);

// Whether the search may measure on the processor's widest lanes (the default) or only on the two
// every processor has. Both give the same results: the choice is there so that both are tested.
void allowWideLanesInPoleSearch(bool allowed);

} // namespace vlr
