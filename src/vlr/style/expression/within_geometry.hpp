#pragma once

#include <vlr/util/geometry.hpp>
#include <vlr/util/geometry_within.hpp>

#include <cstdint>
#include <limits>
#include <vector>

// The geometry behind "within": polygons in degrees are projected to integer
// world tile coordinates of the feature's zoom (the world is 2^z × 8192 units
// wide), where the feature's tile points are placed and tested.
namespace vlr::style::expression::within {

using util::WorldLine;
using util::WorldPoint;
using util::WorldPolygon;

struct WorldBox {
    std::int64_t minX = std::numeric_limits<std::int64_t>::max();
    std::int64_t minY = std::numeric_limits<std::int64_t>::max();
    std::int64_t maxX = std::numeric_limits<std::int64_t>::min();
    std::int64_t maxY = std::numeric_limits<std::int64_t>::min();

    bool empty() const { return minX > maxX; }
    void extend(const WorldPoint& p);
    // Every side strictly inside the other box; an empty box passes.
    bool strictlyInside(const WorldBox& outer) const;

    friend bool operator==(const WorldBox&, const WorldBox&) = default;
};

double worldSize(std::uint8_t zoom);

// Latitudes are clamped to the Mercator limit, so the poles stay finite.
WorldPoint project(const Point<double>& lonLat, double worldSize);

// A polygon gives one world polygon, a multi-polygon one per member, anything
// else none; box grows by every projected point.
std::vector<WorldPolygon> projectPolygons(const Geometry& geometry, std::uint8_t zoom, WorldBox& box);

// Moves x by one world width towards the box when it lies more than half a
// world outside it.
void wrap(WorldPoint& p, const WorldBox& box, std::int64_t worldSize);

// True when every coordinate of the geometry is finite.
bool hasFiniteCoordinates(const Geometry& geometry);

// The first point list of a point feature against the polygons; a feature
// without any point list is not within.
bool pointsWithin(const GeometryCollection& geometries, std::uint8_t z, std::uint32_t x, std::uint32_t y,
                  const Geometry& polygons);

// Every line of a line feature against the polygons.
bool linesWithin(const GeometryCollection& geometries, std::uint8_t z, std::uint32_t x, std::uint32_t y,
                 const Geometry& polygons);

} // namespace vlr::style::expression::within
