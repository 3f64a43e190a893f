#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/util/geometry.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace vlr {

// The vertex count of a polygon; throws gfx::GeometryTooLongException from
// 65536 on, which 16-bit indices cannot reach.
std::size_t countPolygonVertices(const GeometryCollection& polygon);

// Appends the interiors (triangles) and the ring outlines (lines) of the rings
// of one feature, over one shared vertex list. Every polygon is checked
// before anything is appended, so a feature that is too long leaves the
// buffers as they were. Worker thread; the buffers are the bucket's.
void generateFillGeometry(const GeometryCollection& geometry, gfx::VertexVector<FillVertex>& vertices,
                          gfx::TriangleIndexVector& triangles, SegmentVector& triangleSegments,
                          gfx::LineIndexVector& lines, SegmentVector& lineSegments);

// Gives back the working memory that a large polygon made on this thread's
// fills; called once a tile's buckets are built, so that an idle worker holds
// none of it.
void releaseFillWorkingMemory();

// A wall or roof vertex of an extruded polygon. normal is (nx, ny, nz) in
// units of 1/16384; top marks the vertices raised to the extrusion height.
FillExtrusionVertex layoutFillExtrusionVertex(const GeometryCoordinate& p, double nx, double ny, double nz,
                                              bool top, std::uint16_t edgeDistance);

// An extruded polygon that needs more vertices (5n - 4 for n points) than one
// segment holds.
class GeometryTooLongException : public std::exception {};

// Appends the roofs and walls of the rings of one feature. Throws
// GeometryTooLongException, before appending anything, when a polygon does
// not fit one segment.
void generateFillExtrusionGeometry(const GeometryCollection& geometry,
                                   gfx::VertexVector<FillExtrusionVertex>& vertices,
                                   gfx::TriangleIndexVector& triangles, SegmentVector& segments);

} // namespace vlr
