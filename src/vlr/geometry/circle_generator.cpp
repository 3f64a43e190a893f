/*
 * Turns the points of a feature into quads for drawing circles. Room is reserved for every point
 * first, then each point that passes the filter appends four vertices and six indices to a
 * segment, whose lengths grow in step with the buffers.
 */
#include <vlr/geometry/circle_generator.hpp>

#include <vlr/geometry/make_room.hpp>

#include <cstdint>

namespace vlr {

namespace {

constexpr int32_t tileExtent = 8192;
// The range in which 2 * v + 1 still fits a signed 16-bit value.
constexpr int32_t packableMin = -16384;
// Both ends just fit: 2 * 16383 + 1 is 32767 and 2 * -16384 is -32768.
constexpr int32_t packableMax = 16383;

bool drawn(const GeometryCoordinate& p, bool insideTileOnly) {
    if (insideTileOnly) {
        // The upper bound is exclusive: a point at 8192 lies at 0 in the next tile, so only one of
        // them draws it.
        return p.x >= 0 && p.x < tileExtent && p.y >= 0 && p.y < tileExtent;
    }
    // Still images keep points beyond the tile edge, as long as they pack.
    return p.x >= packableMin && p.x <= packableMax && p.y >= packableMin && p.y <= packableMax;
}

} // namespace

std::size_t generateCircleGeometry(const GeometryCollection& geometry, bool insideTileOnly, float sortKey,
                                   gfx::VertexVector<CircleVertex>& vertices,
                                   gfx::TriangleIndexVector& triangles, SegmentVector& segments) {
    // A quad per point: room for them all.
    std::size_t points = 0;
    for (const auto& line : geometry) {
        points += line.size();
    }
    makeRoom(vertices, 4 * points, kFirstVertexRoom);
    makeRoom(triangles, 6 * points, 6 * kFirstVertexRoom / 4);
    std::size_t quads = 0;
    for (const auto& line : geometry) {
        for (const auto& point : line) {
            if (!drawn(point, insideTileOnly)) {
                continue;
            }
            // Asked for before the vertices are appended, because a new segment starts at the
            // current buffer ends. Indices count from the segment's start: its second quad has k =
            // 4.
            Segment& segment = segmentFor(segments, 4, vertices.elements(), triangles.elements(), sortKey);
            const auto k = static_cast<std::uint16_t>(segment.vertexLength);
            vertices.emplace_back(layoutCircleVertex(point, 0, 0));
            vertices.emplace_back(layoutCircleVertex(point, 1, 0));
            vertices.emplace_back(layoutCircleVertex(point, 1, 1));
            vertices.emplace_back(layoutCircleVertex(point, 0, 1));
            triangles.emplace_back(k, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2));
            // Shares the diagonal from k to k + 2 with the first triangle but winds the other way,
            // so face culling would drop half the quad.
            triangles.emplace_back(k, static_cast<std::uint16_t>(k + 3), static_cast<std::uint16_t>(k + 2));
            segment.vertexLength += 4;
            segment.indexLength += 6;
            ++quads;
        }
    }
    return quads;
}

} // namespace vlr
