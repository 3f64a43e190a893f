#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/util/geometry.hpp>

#include <cstddef>

namespace vlr {

// Appends one quad (four corners, two triangles) per point of the feature's
// lines. With insideTileOnly (a continuous map) points outside the tile are
// skipped; points whose doubled coordinates would not fit in 16 bits always
// are. A new segment takes the sort key; later features may share it whatever
// theirs. Answers the number of quads appended. Worker thread; the buffers are
// the bucket's.
std::size_t generateCircleGeometry(const GeometryCollection& geometry, bool insideTileOnly, float sortKey,
                                   gfx::VertexVector<CircleVertex>& vertices,
                                   gfx::TriangleIndexVector& triangles, SegmentVector& segments);

} // namespace vlr
