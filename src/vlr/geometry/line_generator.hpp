#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/geometry.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vlr {

// Where a clipped piece of a line starts and ends within the whole line
// (fractions 0 to 1), and the piece's own length.
struct LineClipDistances {
    double start = 0;
    double end = 0;
    double total = 0;
};

struct PolylineGeneratorOptions {
    FeatureType type = FeatureType::LineString;
    style::LineJoinType join = style::LineJoinType::Miter;
    float miterLimit = 2;
    style::LineCapType beginCap = style::LineCapType::Butt;
    style::LineCapType endCap = style::LineCapType::Butt;
    float roundLimit = 1.05f;
    std::uint32_t overscaling = 1;
    std::optional<LineClipDistances> clip;
};

// Turns one line into the vertex pairs, joins, caps and triangles that draw it
// as a band; the line's vertices never straddle two segments. Worker thread;
// the buffers are the bucket's.
class PolylineGenerator {
public:
    PolylineGenerator(gfx::VertexVector<LineVertex>& vertices, SegmentVector& segments,
                      gfx::TriangleIndexVector& triangles);

    // False when the line needs more vertices than one segment holds; it is
    // then left out whole.
    bool generate(const GeometryCoordinates& coordinates, const PolylineGeneratorOptions& options);

private:
    // A pair along the normal either way, of no direction: most pairs.
    void addPlainPair(const GeometryCoordinate& p, double& distance, const Point<double>& normal, bool round,
                      std::size_t startVertex);
    // addPlainPair, not round, for an extrusion of at most 2 either way, as a miter's within that
    // limit: the pair of most corners.
    void addInRangePair(const GeometryCoordinate& p, double& distance, const Point<double>& extrude,
                        std::size_t startVertex);
    void addVertexPair(const GeometryCoordinate& p, double& distance, const Point<double>& normal,
                       double endLeft, double endRight, bool round, std::size_t startVertex);
    void addPieSliceVertex(const GeometryCoordinate& p, double distance, const Point<double>& extrude,
                           bool lineTurnsLeft, std::size_t startVertex);
    void addVertex(const GeometryCoordinate& p, const Point<double>& extrude, bool round, bool up,
                   double direction, std::int32_t distance, std::size_t startVertex);
    void addLaidOutVertex(const LineVertex& vertex, std::size_t startVertex);
    // The two vertices of a pair, as two calls of addLaidOutVertex would add them.
    void addLaidOutPair(const std::array<LineVertex, 2>& pair, std::size_t startVertex);
    void addTriangle();
    // The distance as the vertices store it.
    std::int32_t packedDistance(double distance) const;

    gfx::VertexVector<LineVertex>& vertices_;
    SegmentVector& segments_;
    gfx::TriangleIndexVector& triangles_;

    // The last vertices of the line, relative to its first; -1 for none. The triangles go into
    // the index vector relative to the line's first vertex too, until its segment is known.
    std::int64_t e1_ = -1;
    std::int64_t e2_ = -1;
    std::int64_t e3_ = -1;
    std::optional<LineClipDistances> clip_;
};

} // namespace vlr
