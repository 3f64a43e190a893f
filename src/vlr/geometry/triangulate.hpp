#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <vector>

namespace vlr {

// Triangulates one polygon: its outer ring, then its holes (rings closed or
// open, of either winding). The indices count every input point in ring
// order, a ring's closing point included; each triple is one triangle with a
// positive ringSignedArea. Degenerate, touching and self-intersecting rings
// still give triangles; a polygon without area gives none. Never throws.
// Any thread; small, bounded stack use.
std::vector<std::uint32_t> triangulatePolygon(const GeometryCollection& polygon);

} // namespace vlr
