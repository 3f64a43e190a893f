#pragma once

#include <vlr/util/geometry.hpp>

#include <cstddef>
#include <optional>
#include <vector>

// Shortest distances in metres between points, lines and polygons given in
// degrees, measured with a flat-earth ruler fitted to the WGS84 ellipsoid at
// one latitude. +infinity answers a multi geometry without members; NaN marks
// invalid input, whose reason is logged.
namespace vlr::style::expression {

using Position = Point<double>;
// A list of positions: the points of a multi-point or the vertices of a line.
using Positions = std::vector<Position>;

class DistanceRuler {
public:
    explicit DistanceRuler(double latitude);

    // Longitudes are compared across the antimeridian.
    double distance(const Position& a, const Position& b) const;

    double kx = 0; // metres per degree of longitude
    double ky = 0; // metres per degree of latitude
};

// Inclusive index range into one list of positions.
struct IndexRange {
    std::size_t first = 0;
    std::size_t last = 0;

    std::size_t size() const { return last - first + 1; }
    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

struct DistanceBox {
    double minX;
    double minY;
    double maxX;
    double maxY;

    static DistanceBox empty();
    void extend(const Position& p);
    friend bool operator==(const DistanceBox&, const DistanceBox&) = default;
};

double distanceFromPoints(const Positions& points, const Geometry& geometry);
double distanceFromLine(const Positions& line, const Geometry& geometry);
double distanceFromPolygon(const Polygon<double>& polygon, const Geometry& geometry);

// The pairwise searches; best is an upper bound already known.
double pointsToPointsDistance(const Positions& a, const Positions& b, const DistanceRuler& ruler);
double pointsToLineDistance(const Positions& points, const Positions& line, const DistanceRuler& ruler,
                            double best);
double pointsToPolygonDistance(const Positions& points, const Polygon<double>& polygon,
                               const DistanceRuler& ruler, double best);
double lineToLineDistance(const Positions& a, const Positions& b, const DistanceRuler& ruler, double best);
double lineToPolygonDistance(const Positions& line, const Polygon<double>& polygon,
                             const DistanceRuler& ruler, double best);
double polygonToPolygonDistance(const Polygon<double>& a, const Polygon<double>& b,
                                const DistanceRuler& ruler, double best);

double pointToLineDistance(const Position& p, const Positions& line, const DistanceRuler& ruler);
double segmentToSegmentDistance(const Position& a1, const Position& a2, const Position& b1,
                                const Position& b2, const DistanceRuler& ruler);
double pointToPolygonDistance(const Position& p, const Polygon<double>& polygon, const DistanceRuler& ruler);

DistanceBox rangeBox(const Positions& points, IndexRange range);
DistanceBox polygonBox(const Polygon<double>& polygon);
double boxDistance(const DistanceBox& a, const DistanceBox& b, const DistanceRuler& ruler);

// Halves of a point range; the second is absent for a one-position range.
std::pair<std::optional<IndexRange>, std::optional<IndexRange>>
splitPointRange(std::optional<IndexRange> range);
// Overlapping halves of a line range, so that no segment is lost.
std::pair<std::optional<IndexRange>, std::optional<IndexRange>>
splitLineRange(std::optional<IndexRange> range);

} // namespace vlr::style::expression
