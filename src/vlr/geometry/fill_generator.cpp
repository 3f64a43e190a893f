#include <vlr/geometry/fill_generator.hpp>

#include <vlr/geometry/triangulate.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

namespace vlr {

namespace {

// Fill polygons keep at most this many holes, the largest.
constexpr std::uint32_t kMaxHoles = 500;

void appendRingOutline(std::size_t ringStart, std::size_t n, SegmentVector& segments, gfx::LineIndexVector& lines) {
    if (n == 0) {
        return;
    }
    Segment& segment = segmentFor(segments, n, ringStart, lines.elements());
    const auto base = static_cast<std::uint16_t>(segment.vertexLength);
    // The first line closes the ring.
    lines.emplace_back(static_cast<std::uint16_t>(base + n - 1), base);
    for (std::size_t i = 1; i < n; ++i) {
        lines.emplace_back(static_cast<std::uint16_t>(base + i - 1), static_cast<std::uint16_t>(base + i));
    }
    segment.vertexLength += n;
    segment.indexLength += 2 * n;
}

void appendFillTriangles(const std::vector<std::uint32_t>& indices, std::size_t start, std::size_t total,
                         SegmentVector& segments, gfx::TriangleIndexVector& triangles) {
    Segment& segment = segmentFor(segments, total, start, triangles.elements());
    const auto base = static_cast<std::uint16_t>(segment.vertexLength);
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        triangles.emplace_back(static_cast<std::uint16_t>(base + indices[i]),
                               static_cast<std::uint16_t>(base + indices[i + 1]),
                               static_cast<std::uint16_t>(base + indices[i + 2]));
    }
    segment.vertexLength += total;
    segment.indexLength += indices.size();
}

} // namespace

std::size_t countPolygonVertices(const GeometryCollection& polygon) {
    std::size_t total = 0;
    for (const auto& ring : polygon) {
        total += ring.size();
    }
    if (total > Segment::kMaxVertices) {
        throw gfx::GeometryTooLongException();
    }
    return total;
}

void generateFillGeometry(const GeometryCollection& geometry, gfx::VertexVector<FillVertex>& vertices,
                          gfx::TriangleIndexVector& triangles, SegmentVector& triangleSegments,
                          gfx::LineIndexVector& lines, SegmentVector& lineSegments) {
    std::vector<GeometryCollection> polygons = groupRingsIntoPolygons(geometry);
    std::vector<std::size_t> totals;
    totals.reserve(polygons.size());
    for (auto& polygon : polygons) {
        keepLargestHoles(polygon, kMaxHoles);
        totals.push_back(countPolygonVertices(polygon));
    }
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        const GeometryCollection& polygon = polygons[p];
        const std::size_t start = vertices.elements();
        for (const auto& ring : polygon) {
            const std::size_t ringStart = vertices.elements();
            for (const auto& point : ring) {
                vertices.emplace_back(FillVertex{{point.x, point.y}});
            }
            appendRingOutline(ringStart, ring.size(), lineSegments, lines);
        }
        appendFillTriangles(triangulatePolygon(polygon), start, totals[p], triangleSegments, triangles);
    }
}

} // namespace vlr
