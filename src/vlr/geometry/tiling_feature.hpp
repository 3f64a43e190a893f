#pragma once

#include <vlr/util/feature.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The form in which the tiler holds features between its steps: projected to
// the unit square (see unit_projection.hpp), with the simplification
// importance of every vertex and a bounding box per feature.
namespace vlr::tiling {

// Vertices that simplification must keep: the ends of lines and rings, and
// the points where clipping cut a segment.
constexpr double alwaysKept = std::numeric_limits<double>::infinity();

struct Vertex {
    double x = 0;
    double y = 0;
    // Simplification keeps the vertex at every squared tolerance below this.
    double importance = 0;
};

struct Path {
    std::vector<Vertex> points;
    // Lines only: the length of the whole line the path was cut from, and
    // how far along it the path starts and ends, in projected units.
    double length = 0;
    double start = 0;
    double end = 0;
};

enum class ShapeKind : std::uint8_t { Point, Line, Polygon };

struct ProjectedFeature {
    ShapeKind kind = ShapeKind::Point;
    // Points: one group holding one path of every point. Lines: one group of
    // lines (a single line when line metrics are on). Polygons: one group per
    // polygon, its outer ring first and then its holes; rings are closed.
    std::vector<std::vector<Path>> groups;
    std::shared_ptr<const PropertyMap> properties;
    FeatureIdentifier id;
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    void updateBounds();
    std::size_t vertexCount() const;
};

using ProjectedFeatures = std::vector<ProjectedFeature>;

} // namespace vlr::tiling
