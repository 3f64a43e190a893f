#include <vlr/geometry/fill_generator.hpp>

#include <vlr/geometry/make_room.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/triangulate.hpp>

#include <algorithm>
#include <cmath>
#include <span>

namespace vlr {

namespace {

// Fill polygons keep at most this many holes, the largest.
constexpr std::uint32_t kMaxHoles = 500;

// Tiles are laid out on a few pool workers, polygon after polygon: each
// worker keeps one triangulator's memory rather than allocating it for every
// polygon.
PolygonTriangulator& workerTriangulator() {
    thread_local PolygonTriangulator triangulator;
    return triangulator;
}

void appendRingOutline(std::size_t ringStart, std::size_t n, SegmentVector& segments,
                       gfx::LineIndexVector& lines) {
    if (n == 0) {
        return;
    }
    Segment& segment = segmentFor(segments, n, ringStart, lines.elements());
    const auto base = static_cast<std::uint16_t>(segment.vertexLength);
    std::uint16_t* out = lines.extend(2 * n);
    // The first line closes the ring.
    out[0] = static_cast<std::uint16_t>(base + n - 1);
    out[1] = base;
    for (std::size_t i = 1; i < n; ++i) {
        out[2 * i] = static_cast<std::uint16_t>(base + i - 1);
        out[2 * i + 1] = static_cast<std::uint16_t>(base + i);
    }
    segment.vertexLength += n;
    segment.indexLength += 2 * n;
}

void appendFillTriangles(const std::vector<std::uint32_t>& indices, std::size_t start, std::size_t total,
                         SegmentVector& segments, gfx::TriangleIndexVector& triangles) {
    Segment& segment = segmentFor(segments, total, start, triangles.elements());
    const auto base = static_cast<std::uint16_t>(segment.vertexLength);
    // Whole triangles only.
    const std::size_t count = indices.size() / 3 * 3;
    std::uint16_t* out = triangles.extend(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint16_t>(base + indices[i]);
    }
    segment.vertexLength += total;
    segment.indexLength += indices.size();
}

std::size_t vertexCount(std::span<const GeometryCoordinates> polygon) {
    std::size_t total = 0;
    for (const auto& ring : polygon) {
        total += ring.size();
    }
    if (total > Segment::kMaxVertices) {
        throw gfx::GeometryTooLongException();
    }
    return total;
}

// A polygon as a run of the feature's rings, with its vertex count.
struct RingRun {
    std::size_t first;
    std::size_t count;
    std::size_t total;
};

// The polygons groupRingsIntoPolygons would give, as runs of the rings themselves: each an
// outer ring followed by holes of the other winding. False where grouping would leave rings
// out (rings without area) or keepLargestHoles would drop holes; then the rings are copied.
// Most features are one polygon, and the rest rarely need the copy.
bool groupInPlace(const GeometryCollection& rings, std::vector<RingRun>& runs) {
    runs.clear();
    bool outerNegative = false;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const double area = ringSignedArea(rings[i]);
        if (area == 0) {
            return false;
        }
        if (i == 0) {
            outerNegative = area < 0;
        }
        if ((area < 0) == outerNegative) {
            runs.push_back({i, 1, 0});
        } else if (++runs.back().count > std::size_t{kMaxHoles} + 1) {
            return false;
        }
    }
    return true;
}

void appendFillPolygon(std::span<const GeometryCoordinates> polygon, std::size_t total,
                       gfx::VertexVector<FillVertex>& vertices, gfx::TriangleIndexVector& triangles,
                       SegmentVector& triangleSegments, gfx::LineIndexVector& lines,
                       SegmentVector& lineSegments) {
    // A polygon of n vertices in h + 1 rings has n + 2h - 2 triangles and n outline lines.
    makeRoom(vertices, total, kFirstVertexRoom);
    makeRoom(lines, 2 * total, 2 * kFirstVertexRoom);
    makeRoom(triangles, 3 * (total + 2 * polygon.size()), 3 * kFirstVertexRoom);
    const std::size_t start = vertices.elements();
    for (const auto& ring : polygon) {
        const std::size_t ringStart = vertices.elements();
        FillVertex* out = vertices.extend(ring.size());
        for (std::size_t i = 0; i < ring.size(); ++i) {
            out[i] = FillVertex{{ring[i].x, ring[i].y}};
        }
        appendRingOutline(ringStart, ring.size(), lineSegments, lines);
    }
    appendFillTriangles(workerTriangulator().triangulate(polygon), start, total, triangleSegments, triangles);
}

} // namespace

std::size_t countPolygonVertices(const GeometryCollection& polygon) {
    return vertexCount(polygon);
}

void releaseFillWorkingMemory() {
    workerTriangulator().releaseLarge();
}

void generateFillGeometry(const GeometryCollection& geometry, gfx::VertexVector<FillVertex>& vertices,
                          gfx::TriangleIndexVector& triangles, SegmentVector& triangleSegments,
                          gfx::LineIndexVector& lines, SegmentVector& lineSegments) {
    if (geometry.size() < 2) {
        appendFillPolygon(geometry, vertexCount(geometry), vertices, triangles, triangleSegments, lines,
                          lineSegments);
        return;
    }
    // Kept from feature to feature on the worker, like the triangulator.
    thread_local std::vector<RingRun> runs;
    if (groupInPlace(geometry, runs)) {
        const std::span<const GeometryCoordinates> rings(geometry);
        for (RingRun& run : runs) {
            run.total = vertexCount(rings.subspan(run.first, run.count));
        }
        for (const RingRun& run : runs) {
            appendFillPolygon(rings.subspan(run.first, run.count), run.total, vertices, triangles,
                              triangleSegments, lines, lineSegments);
        }
        return;
    }
    std::vector<GeometryCollection> polygons = groupRingsIntoPolygons(geometry);
    std::vector<std::size_t> totals;
    totals.reserve(polygons.size());
    for (auto& polygon : polygons) {
        keepLargestHoles(polygon, kMaxHoles);
        totals.push_back(countPolygonVertices(polygon));
    }
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        appendFillPolygon(polygons[p], totals[p], vertices, triangles, triangleSegments, lines, lineSegments);
    }
}

FillExtrusionVertex layoutFillExtrusionVertex(const GeometryCoordinate& p, double nx, double ny, double nz,
                                              bool top, std::uint16_t edgeDistance) {
    // The shaders read the top flag from the lowest bit of nx.
    return {{p.x, p.y},
            {static_cast<std::int16_t>(std::floor(nx * 8192) * 2 + (top ? 1 : 0)),
             static_cast<std::int16_t>(std::trunc(ny * 16384)), static_cast<std::int16_t>(nz * 16384),
             static_cast<std::int16_t>(edgeDistance)}};
}

void generateFillExtrusionGeometry(const GeometryCollection& geometry,
                                   gfx::VertexVector<FillExtrusionVertex>& vertices,
                                   gfx::TriangleIndexVector& triangles, SegmentVector& segments) {
    std::vector<GeometryCollection> polygons = groupRingsIntoPolygons(geometry);
    std::vector<std::size_t> totals;
    totals.reserve(polygons.size());
    for (auto& polygon : polygons) {
        keepLargestHoles(polygon, kMaxHoles);
        std::size_t n = 0;
        for (const auto& ring : polygon) {
            n += ring.size();
        }
        // One polygon writes n roof vertices and four per wall into one segment.
        if (n > 0 && 5 * n - 4 > Segment::kMaxVertices) {
            throw GeometryTooLongException();
        }
        totals.push_back(n);
    }

    for (std::size_t p = 0; p < polygons.size(); ++p) {
        const GeometryCollection& polygon = polygons[p];
        const std::size_t n = totals[p];
        if (n == 0) {
            continue;
        }
        Segment& segment = segmentFor(segments, 5 * n - 4, vertices.elements(), triangles.elements());
        auto k = static_cast<std::uint16_t>(segment.vertexLength);
        std::vector<std::uint16_t> roof;
        roof.reserve(n);
        for (const auto& ring : polygon) {
            std::uint16_t edgeDistance = 0;
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const GeometryCoordinate& current = ring[i];
                vertices.emplace_back(layoutFillExtrusionVertex(current, 0, 0, 1, true, edgeDistance));
                // A roof vertex: normal (0, 0, 1) with the top flag, nx = 1.
                roof.push_back(k++);
                if (i == 0) {
                    continue;
                }
                const GeometryCoordinate& previous = ring[i - 1];
                const double dx = current.x - previous.x;
                const double dy = current.y - previous.y;
                const double len = std::sqrt(dx * dx + dy * dy);
                const double nx = len == 0 ? -dy : -dy / len;
                const double ny = len == 0 ? dx : dx / len;
                const auto d = static_cast<std::uint32_t>(len);
                // Edge distances restart before they leave 15 bits.
                const std::uint32_t start = edgeDistance + d >= 32768 ? 0 : edgeDistance;
                vertices.emplace_back(
                    layoutFillExtrusionVertex(current, nx, ny, 0, false, static_cast<std::uint16_t>(start)));
                vertices.emplace_back(
                    layoutFillExtrusionVertex(current, nx, ny, 0, true, static_cast<std::uint16_t>(start)));
                vertices.emplace_back(layoutFillExtrusionVertex(previous, nx, ny, 0, false,
                                                                static_cast<std::uint16_t>(start + d)));
                vertices.emplace_back(layoutFillExtrusionVertex(previous, nx, ny, 0, true,
                                                                static_cast<std::uint16_t>(start + d)));
                triangles.emplace_back(k, static_cast<std::uint16_t>(k + 2),
                                       static_cast<std::uint16_t>(k + 1));
                triangles.emplace_back(static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2),
                                       static_cast<std::uint16_t>(k + 3));
                segment.vertexLength += 4;
                segment.indexLength += 6;
                k = static_cast<std::uint16_t>(k + 4);
                edgeDistance = static_cast<std::uint16_t>(start + d);
            }
        }
        const std::vector<std::uint32_t>& indices = workerTriangulator().triangulate(polygon);
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            // Swapped so that the roofs face up under the extrusion's culling.
            triangles.emplace_back(roof[indices[i]], roof[indices[i + 2]], roof[indices[i + 1]]);
        }
        segment.vertexLength += n;
        segment.indexLength += indices.size();
    }
}

} // namespace vlr
