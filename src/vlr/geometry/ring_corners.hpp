#pragma once

#include <vlr/util/geometry.hpp>

namespace vlr {

// The corners of a ring: repeated points and the middle points of collinear
// runs dropped, spikes that double back on themselves included, also across
// the ring's end; the ring is left open (no closing point). The area the ring
// encloses stays the same. Fewer than three points remain of a ring without
// area.
GeometryCoordinates ringCorners(const GeometryCoordinates& ring);

} // namespace vlr
