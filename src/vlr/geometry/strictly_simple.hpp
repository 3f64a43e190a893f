#pragma once

#include <vlr/util/geometry.hpp>

#include <vector>

namespace vlr {

// The ring with a corner added wherever one of its corners lies inside one of
// its edges, so that it touches itself only at corners; left open. For rings
// that do not cross themselves, as a polygon clipper leaves them.
GeometryCoordinates addTouchingCorners(const GeometryCoordinates& ring);

// A ring that passes some point more than once, cut there into loops that
// each pass every point once. The ring may be open or closed; the loops are
// open.
std::vector<GeometryCoordinates> splitAtRepeatedPoints(const GeometryCoordinates& ring);

// One polygon whose rings may touch themselves at a point (an outer ring
// followed by its holes, wound either way, as a polygon clipper leaves them)
// as polygons whose every ring passes each point once: the rings are cut
// where they touch themselves, a loop that winds as the outer ring does is an outer
// ring of its own, any other loop a hole of the smallest outer loop around it.
// Repeated and collinear points are dropped, loops without area vanish; every
// outer ring (positive ringSignedArea) is followed by its holes (negative),
// all closed.
GeometryCollection strictlySimplePolygons(const GeometryCollection& polygon);

} // namespace vlr
