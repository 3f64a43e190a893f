#pragma once

#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/renderer/buckets/segment.hpp>
#include <vlr/renderer/buckets/vertex_layouts.hpp>
#include <vlr/util/geometry.hpp>

#include <cstddef>

namespace vlr {

// Appends one quad (four corners, two triangles) per point of the feature's
// lines. A continuous map skips points outside the tile; every mode skips
// points whose doubled coordinates would not fit in 16 bits. A new segment
// takes the sort key; later features may share it whatever theirs. Answers
// the number of quads appended. Worker thread; the buffers are the bucket's.
std::size_t generateCircleGeometry(const GeometryCollection& geometry, MapMode mode, float sortKey,
                                   gfx::VertexVector<CircleVertex>& vertices,
                                   gfx::TriangleIndexVector& triangles, SegmentVector& segments);

} // namespace vlr
