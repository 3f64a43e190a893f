#pragma once

#include <vlr/util/geometry.hpp>

#include <optional>

namespace vlr {

// What polygon repair makes of rings that need none: when, their repeated and
// collinear points dropped, no two rings meet and no ring meets itself but at
// the ends of its own neighbouring edges, the rings nested under the even-odd
// rule: every outer ring (positive ringSignedArea) followed by the holes right
// inside it (negative), all closed, in the order given. Nothing when rings
// cross or touch, which is the polygon clipper's work. One sweep: the time
// grows as n log n in the points, whatever their shape.
std::optional<GeometryCollection> normalizeSimpleRings(const GeometryCollection& rings);

} // namespace vlr
