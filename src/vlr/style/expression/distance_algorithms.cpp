/*
 * Computes shortest distances between points, lines and polygons on a locally flat approximation
 * of the ellipsoid. The distanceFrom functions validate their input, fix one DistanceRuler at the
 * latitude of the first position and dispatch on the other geometry's type. Larger pairs go
 * through search, which halves index ranges, drops those whose bounding boxes are no nearer than
 * the best distance so far, and measures the small remainder exactly. Throughout, 0 ends the work
 * early, infinity means nothing has been measured, and NaN stands for invalid input. Validation
 * has to come first, because the ruler reads the first position without checking that it exists.
 */
#include <vlr/style/expression/distance_algorithms.hpp>
#include <vlr/util/geometry_within.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <variant>

namespace vlr::style::expression {

namespace {

constexpr double degreesToRadians = 0.017453292519943295;
constexpr double metresPerDegree = 111319.49079327357;
constexpr double eccentricitySquared = 0.0066943799901413165;
// Has to stay equal to 1 - eccentricitySquared; the two are used together in the ruler.
constexpr double oneMinusEccentricitySquared = 0.9933056200098587;
// Ranges with more positions than these limits are split before measuring. Smaller values prune
// more finely but queue more entries; a limit below 2 for lines would never be reached by
// splitting, since a segment needs both its ends.
constexpr std::size_t pointsLimit = 100;
constexpr std::size_t lineLimit = 50;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Range = std::optional<IndexRange>;

// The IEEE remainder by 360, which is the difference itself within
// [-180, 180]: the library call is costly and measuring makes many of them.
double wrapDegrees(double difference) {
    // A difference across the 180th meridian takes the short way round: from -175 to 175 is 350,
    // which becomes -10. NaN fails both comparisons and comes back from the library call as NaN.
    if (difference >= -180 && difference <= 180) {
        return difference;
    }
    return std::remainder(difference, 360);
}

// Returns NaN so that a caller can log and yield the error value in one step; the valid functions
// use only the logging.
double invalid(const char* message) {
    Log::Error(Event::Style, message);
    return nan;
}

bool validPoints(const Positions& points) {
    if (points.empty()) {
        invalid("Invalid MultiPoint with empty geometry points");
        return false;
    }
    return true;
}

bool validLine(const Positions& line) {
    if (line.size() < 2) {
        invalid("Invalid LineString with fewer than 2 geometry points");
        return false;
    }
    return true;
}

// The three-position minimum holds for every ring, holes included, and does not require the ring
// to be closed. Callers rely on it when they read polygon.front().front().
bool validPolygon(const Polygon<double>& polygon) {
    if (polygon.empty()) {
        invalid("Invalid Polygon with empty rings");
        return false;
    }
    for (const auto& ring : polygon) {
        if (ring.size() < 3) {
            invalid("Invalid Polygon with ring having fewer than 3 geometry points");
            return false;
        }
    }
    return true;
}

// Ranges include both ends. An empty list would make size() - 1 wrap around to a huge index, so
// callers test for emptiness first.
IndexRange whole(const Positions& positions) {
    return {0, positions.size() - 1};
}

// The point of segment a-b nearest to p by the ruler, with its squared
// distance.
std::pair<Position, double> nearestOnSegment(const Position& p, const Position& a, const Position& b,
                                             const DistanceRuler& ruler) {
    // Degrees are scaled to the ruler's units before projecting, because a degree of longitude and
    // one of latitude differ in length and the perpendicular would otherwise be skewed.
    const double dx = wrapDegrees(b.x - a.x) * ruler.kx;
    const double dy = (b.y - a.y) * ruler.ky;
    Position candidate = a;
    // A segment of zero length keeps a as the candidate; without this test the division below
    // would be 0 / 0.
    if (dx != 0 || dy != 0) {
        // t is the position of the projection along the segment, 0 at a and 1 at b. With both
        // scales 1, a = (0, 0), b = (10, 0) and p = (4, 3) give t = 40 / 100 = 0.4, the candidate
        // (4, 0) and the squared distance 9.
        const double t =
            (wrapDegrees(p.x - a.x) * ruler.kx * dx + (p.y - a.y) * ruler.ky * dy) / (dx * dx + dy * dy);
        if (t > 1) {
            candidate = b;
        } else if (t > 0) {
            // Built from the wrapped dx, so it follows the short way and may leave [-180, 180]:
            // from x = 179 to x = -179, t = 0.75 gives 180.5. The wrap in the next step makes up
            // for that.
            candidate = {a.x + dx / ruler.kx * t, a.y + dy / ruler.ky * t};
        }
    }
    const double ex = wrapDegrees(p.x - candidate.x) * ruler.kx;
    const double ey = (p.y - candidate.y) * ruler.ky;
    return {candidate, ex * ex + ey * ey};
}

// The point of the line nearest to p; of equally near ones the first.
Position nearestPoint(const Position& p, const Positions& line, std::size_t first, std::size_t last,
                      const DistanceRuler& ruler) {
    // The start value is also the answer when first == last: the loop then has no segment to visit
    // and the range acts as a single point.
    Position nearest = line[first];
    double bestSquared = std::numeric_limits<double>::infinity();
    for (std::size_t i = first; i < last; ++i) {
        const auto [candidate, squared] = nearestOnSegment(p, line[i], line[i + 1], ruler);
        // Squared distances are enough for choosing and save a root per segment; the caller
        // measures the chosen point once with the ruler.
        if (squared < bestSquared) {
            bestSquared = squared;
            nearest = candidate;
        }
    }
    return nearest;
}

double pointToSegmentDistance(const Position& p, const Position& a, const Position& b,
                              const DistanceRuler& ruler) {
    return ruler.distance(p, nearestOnSegment(p, a, b, ruler).first);
}

double pointToRangeDistance(const Position& p, const Positions& line, IndexRange range,
                            const DistanceRuler& ruler) {
    return ruler.distance(p, nearestPoint(p, line, range.first, range.last, ruler));
}

// Needs a ring that is not empty, as front() and back() are undefined otherwise.
bool ringClosed(const LinearRing<double>& ring) {
    return ring.front() == ring.back();
}

// Every edge of the ring, the closing edge from the last to the first
// position included.
template <class F> bool forEachRingEdge(const LinearRing<double>& ring, F&& f) {
    if (ring.empty()) {
        return true;
    }
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        if (!f(ring[i], ring[i + 1])) {
            return false;
        }
    }
    // A ring that repeats its first position gets an edge of zero length here, which
    // nearestOnSegment treats as a point, so closed and open rings need no separate handling. The
    // result is false exactly when f stopped the walk.
    return f(ring.back(), ring.front());
}

// One pending pair of ranges with the distance between their boxes. Against a polygon only the
// first range is used and second stays empty, because the polygon is never split.
struct Entry {
    double distance;
    Range first;
    Range second;

    bool operator<(const Entry& other) const { return distance < other.distance; }
};

// Largest distance first: the queue is served from the top.
using DistanceQueue = std::priority_queue<Entry>;

double measurePointsToPoints(const Positions& a, IndexRange ra, const Positions& b, IndexRange rb,
                             const DistanceRuler& ruler) {
    double best = infinity;
    // Both ends are included here, since a range of points is a set of positions. The line
    // functions stop one earlier, as n positions make n - 1 segments.
    for (std::size_t i = ra.first; i <= ra.last; ++i) {
        for (std::size_t j = rb.first; j <= rb.last; ++j) {
            const double d = ruler.distance(a[i], b[j]);
            if (d == 0 || std::isnan(d)) {
                return d;
            }
            best = std::min(best, d);
        }
    }
    return best;
}

double measureLineToLine(const Positions& a, IndexRange ra, const Positions& b, IndexRange rb,
                         const DistanceRuler& ruler) {
    double best = infinity;
    for (std::size_t i = ra.first; i < ra.last; ++i) {
        for (std::size_t j = rb.first; j < rb.last; ++j) {
            // Has to come before the distance, which looks only from end points to the other
            // segment: (-1, 0)-(1, 0) and (0, -1)-(0, 1) cross, yet all their ends lie 1 away from
            // the other segment.
            if (util::segmentIntersectsSegment(a[i], a[i + 1], b[j], b[j + 1])) {
                return 0;
            }
            const double d = segmentToSegmentDistance(a[i], a[i + 1], b[j], b[j + 1], ruler);
            if (d == 0 || std::isnan(d)) {
                return d;
            }
            best = std::min(best, d);
        }
    }
    return best;
}

double measureLineToPolygon(const Positions& line, IndexRange range, const Polygon<double>& polygon,
                            const DistanceRuler& ruler) {
    // A stretch of line lying wholly inside the polygon crosses no edge, so its positions are
    // tested first; the edge loop alone would report the distance to the boundary instead of 0.
    for (std::size_t i = range.first; i <= range.last; ++i) {
        if (util::pointWithinPolygon(line[i], polygon, true)) {
            return 0;
        }
    }
    double best = infinity;
    for (std::size_t i = range.first; i < range.last; ++i) {
        const Position& a = line[i];
        const Position& b = line[i + 1];
        for (const auto& ring : polygon) {
            // Returning false from the callback ends only the current ring. The flag carries the
            // decision out to the two loops around it, with best already holding the final 0 or
            // NaN.
            bool stop = false;
            forEachRingEdge(ring, [&](const Position& c, const Position& d) {
                if (util::segmentIntersectsSegment(a, b, c, d)) {
                    best = 0;
                    stop = true;
                    return false;
                }
                const double distance = segmentToSegmentDistance(a, b, c, d, ruler);
                if (std::isnan(distance)) {
                    best = distance;
                    stop = true;
                    return false;
                }
                best = std::min(best, distance);
                if (best == 0) {
                    stop = true;
                    return false;
                }
                return true;
            });
            if (stop) {
                return best;
            }
        }
    }
    return best;
}

// The part of the search shared by the pairwise functions: splits ranges
// above their limits, prunes by box distance and measures the rest.
template <class Split, class Boxes, class Measure>
double search(double best, Range first, Range second, bool oversized(const Entry&), Split split, Boxes boxes,
              Measure measure, bool stopOnNaN) {
    if (best == 0) {
        return best;
    }
    DistanceQueue queue;
    // The starting entry has distance 0, so it is always examined when best is positive. A NaN
    // best fails the comparison below, leaves the queue unused and is returned as it is.
    queue.push({0, first, second});
    while (!queue.empty()) {
        const Entry entry = queue.top();
        queue.pop();
        // best may have dropped since the entry was queued: one pushed at 80 while best was 100 is
        // skipped once best has reached 60.
        if (!(entry.distance < best)) {
            continue;
        }
        if (oversized(entry)) {
            for (const Entry& part : split(entry)) {
                const double d = boxes(part);
                // A NaN box distance compares false, so a part without a usable box is dropped
                // rather than queued.
                if (d < best) {
                    queue.push({d, part.first, part.second});
                }
            }
            continue;
        }
        // Reached only by ranges within the limits, which keeps the cost of the nested loops in
        // measure bounded on the range side.
        const double d = measure(entry);
        if (d == 0 || (stopOnNaN && std::isnan(d))) {
            return d;
        }
        best = std::min(best, d);
    }
    return best;
}

// Pairs each half of one range with each half of the other, up to four parts. Both sides are split
// even if only one is oversized; a side too short to split yields one half and thus fewer pairs.
// The distance 0 is a placeholder, as search computes the box distance when it queues the part.
template <class SplitA, class SplitB>
std::vector<Entry> combine(const Entry& entry, SplitA splitA, SplitB splitB) {
    const auto [a1, a2] = splitA(entry.first);
    const auto [b1, b2] = splitB(entry.second);
    std::vector<Entry> parts;
    for (const Range& a : {a1, a2}) {
        for (const Range& b : {b1, b2}) {
            if (a && b) {
                parts.push_back({0, a, b});
            }
        }
    }
    return parts;
}

} // namespace

DistanceRuler::DistanceRuler(double latitude) {
    const double c = std::cos(latitude * degreesToRadians);
    const double w2 = 1 / (1 - eccentricitySquared * (1 - c * c));
    const double w = std::sqrt(w2) * metresPerDegree;
    ky = w2 * w * oneMinusEccentricitySquared;
    kx = c * w;
}

double DistanceRuler::distance(const Position& a, const Position& b) const {
    // Only the longitude is wrapped; latitude does not run round in a circle.
    const double dx = wrapDegrees(a.x - b.x) * kx;
    const double dy = (a.y - b.y) * ky;
    return std::sqrt(std::fma(dx, dx, dy * dy));
}

// The bounds are inverted so that the first extend replaces all four of them. Starting from zeros
// would pull the origin into every box.
DistanceBox DistanceBox::empty() {
    return {infinity, infinity, -infinity, -infinity};
}

void DistanceBox::extend(const Position& p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

DistanceBox rangeBox(const Positions& points, IndexRange range) {
    DistanceBox box = DistanceBox::empty();
    // The order of the ends is tested as well as the upper limit, since the loop would silently
    // skip an inverted range. The empty box returned here turns into NaN in boxDistance, and
    // search then leaves the range out.
    if (range.last < range.first || range.last >= points.size()) {
        invalid("Index is out of range");
        return box;
    }
    for (std::size_t i = range.first; i <= range.last; ++i) {
        box.extend(points[i]);
    }
    return box;
}

DistanceBox polygonBox(const Polygon<double>& polygon) {
    DistanceBox box = DistanceBox::empty();
    for (const auto& ring : polygon) {
        for (const auto& p : ring) {
            box.extend(p);
        }
    }
    return box;
}

double boxDistance(const DistanceBox& a, const DistanceBox& b, const DistanceRuler& ruler) {
    // An empty box holds infinities, which would give a meaningless gap, so it is reported as NaN
    // instead.
    if (a == DistanceBox::empty() || b == DistanceBox::empty()) {
        return nan;
    }
    // A gap stays 0 while the boxes overlap on that axis. Boxes that overlap on both axes are 0
    // apart, which says only that their contents may be near, so they still have to be split or
    // measured.
    double gapX = 0;
    if (a.minX > b.maxX) {
        gapX = a.minX - b.maxX;
    } else if (a.maxX < b.minX) {
        gapX = b.minX - a.maxX;
    }
    double gapY = 0;
    if (a.minY > b.maxY) {
        gapY = a.minY - b.maxY;
    } else if (a.maxY < b.minY) {
        gapY = b.minY - a.maxY;
    }
    // The wrap matters for boxes on either side of the 180th meridian: x from 170 to 175 and x
    // from -179 to -175 give a gap of 345, which wraps to 15. The sign is lost in the square.
    const double dx = wrapDegrees(-gapX) * ruler.kx;
    const double dy = gapY * ruler.ky;
    return std::sqrt(dx * dx + dy * dy);
}

// The halves share no position, because each point needs measuring just once: {0, 100} has 101
// positions, so mid is 50 and the halves are {0, 49} and {50, 100}. A missing or inverted range
// gives two empty halves, which combine ignores.
std::pair<Range, Range> splitPointRange(Range range) {
    if (!range || range->last < range->first) {
        return {};
    }
    const std::size_t size = range->size();
    if (size == 1) {
        return {range, std::nullopt};
    }
    const std::size_t mid = range->first + (size >> 1);
    return {IndexRange{range->first, mid - 1}, IndexRange{mid, range->last}};
}

// Unlike point ranges, the halves share the position at mid: {0, 50} becomes {0, 25} and {25, 50}.
// Without the overlap the segment joining the halves would belong to neither and never be
// measured.
std::pair<Range, Range> splitLineRange(Range range) {
    if (!range || range->last < range->first) {
        return {};
    }
    const std::size_t size = range->size();
    // Two positions are a single segment, which cannot be divided further; splitting it would
    // return the same range again.
    if (size <= 2) {
        return {range, std::nullopt};
    }
    const std::size_t mid = range->first + size / 2;
    return {IndexRange{range->first, mid}, IndexRange{mid, range->last}};
}

double pointToLineDistance(const Position& p, const Positions& line, const DistanceRuler& ruler) {
    if (line.empty()) {
        return infinity;
    }
    return pointToRangeDistance(p, line, whole(line), ruler);
}

// For segments that do not cross, the shortest connection always starts at an end point, so four
// point measurements are enough. Crossing segments get a distance above 0 here, so callers test
// for intersection first.
double segmentToSegmentDistance(const Position& a1, const Position& a2, const Position& b1,
                                const Position& b2, const DistanceRuler& ruler) {
    const double d1 =
        std::min(pointToSegmentDistance(a1, b1, b2, ruler), pointToSegmentDistance(a2, b1, b2, ruler));
    const double d2 =
        std::min(pointToSegmentDistance(b1, a1, a2, ruler), pointToSegmentDistance(b2, a1, a2, ruler));
    return std::min(d1, d2);
}

double pointToPolygonDistance(const Position& p, const Polygon<double>& polygon, const DistanceRuler& ruler) {
    if (util::pointWithinPolygon(p, polygon, true)) {
        return 0;
    }
    double best = infinity;
    for (const auto& ring : polygon) {
        if (ring.empty()) {
            continue;
        }
        // The range measured below covers only stored edges, so an open ring needs its closing
        // edge added. For a closed ring that edge would have no length and add nothing.
        if (!ringClosed(ring)) {
            best = std::min(best, pointToSegmentDistance(p, ring.back(), ring.front(), ruler));
            if (best == 0) {
                return best;
            }
        }
        best = std::min(best, pointToRangeDistance(p, ring, {0, ring.size() - 1}, ruler));
        if (best == 0) {
            return best;
        }
    }
    return best;
}

// The distance between the two first points seeds the search, which lets it discard far ranges
// from the start. A NaN seed goes straight through as the result.
double pointsToPointsDistance(const Positions& a, const Positions& b, const DistanceRuler& ruler) {
    if (a.empty() || b.empty()) {
        return infinity;
    }
    return search(
        ruler.distance(a.front(), b.front()), whole(a), whole(b),
        [](const Entry& e) { return e.first->size() > pointsLimit || e.second->size() > pointsLimit; },
        [](const Entry& e) { return combine(e, splitPointRange, splitPointRange); },
        [&](const Entry& e) { return boxDistance(rangeBox(a, *e.first), rangeBox(b, *e.second), ruler); },
        [&](const Entry& e) { return measurePointsToPoints(a, *e.first, b, *e.second, ruler); }, true);
}

double pointsToLineDistance(const Positions& points, const Positions& line, const DistanceRuler& ruler,
                            double best) {
    if (points.empty() || line.empty()) {
        return infinity;
    }
    // The seed is the smaller of the caller's best and one real distance. When the line is no
    // nearer than best, best itself comes back, so a result does not prove that this line attained
    // it.
    return search(
        std::min(best, ruler.distance(points.front(), line.front())), whole(points), whole(line),
        [](const Entry& e) { return e.first->size() > pointsLimit || e.second->size() > lineLimit; },
        [](const Entry& e) { return combine(e, splitPointRange, splitLineRange); },
        [&](const Entry& e) {
            return boxDistance(rangeBox(points, *e.first), rangeBox(line, *e.second), ruler);
        },
        [&](const Entry& e) {
            double nearest = infinity;
            // A range of up to 100 points against one of up to 50 line positions; the first
            // contact ends the loop, as nothing can be below 0.
            for (std::size_t i = e.first->first; i <= e.first->last; ++i) {
                nearest = std::min(nearest, pointToRangeDistance(points[i], line, *e.second, ruler));
                if (nearest == 0) {
                    break;
                }
            }
            return nearest;
        },
        false);
}

double pointsToPolygonDistance(const Positions& points, const Polygon<double>& polygon,
                               const DistanceRuler& ruler, double best) {
    if (points.empty() || polygon.empty() || polygon.front().empty()) {
        return infinity;
    }
    // Computed once up front, since the polygon stays whole and its box is compared with every
    // range of points.
    const DistanceBox box = polygonBox(polygon);
    return search(
        std::min(best, ruler.distance(points.front(), polygon.front().front())), whole(points), std::nullopt,
        [](const Entry& e) { return e.first->size() > lineLimit; },
        [](const Entry& e) {
            const auto [a, b] = splitPointRange(e.first);
            std::vector<Entry> parts;
            for (const Range& r : {a, b}) {
                if (r) {
                    parts.push_back({0, r, std::nullopt});
                }
            }
            return parts;
        },
        [&](const Entry& e) { return boxDistance(rangeBox(points, *e.first), box, ruler); },
        [&](const Entry& e) {
            double nearest = infinity;
            for (std::size_t i = e.first->first; i <= e.first->last; ++i) {
                nearest = std::min(nearest, pointToPolygonDistance(points[i], polygon, ruler));
                if (nearest == 0) {
                    break;
                }
            }
            return nearest;
        },
        false);
}

double lineToLineDistance(const Positions& a, const Positions& b, const DistanceRuler& ruler, double best) {
    if (a.empty() || b.empty()) {
        return infinity;
    }
    return search(
        std::min(best, ruler.distance(a.front(), b.front())), whole(a), whole(b),
        [](const Entry& e) { return e.first->size() > lineLimit || e.second->size() > lineLimit; },
        [](const Entry& e) { return combine(e, splitLineRange, splitLineRange); },
        [&](const Entry& e) { return boxDistance(rangeBox(a, *e.first), rangeBox(b, *e.second), ruler); },
        [&](const Entry& e) { return measureLineToLine(a, *e.first, b, *e.second, ruler); }, true);
}

double lineToPolygonDistance(const Positions& line, const Polygon<double>& polygon,
                             const DistanceRuler& ruler, double best) {
    if (line.empty() || polygon.empty() || polygon.front().empty()) {
        return infinity;
    }
    const DistanceBox box = polygonBox(polygon);
    return search(
        std::min(best, ruler.distance(line.front(), polygon.front().front())), whole(line), std::nullopt,
        [](const Entry& e) { return e.first->size() > lineLimit; },
        [](const Entry& e) {
            // Shares the position at mid for the same reason as splitLineRange. For 120 positions,
            // {0, 119} becomes {0, 60} and {60, 119}; both are still above 50 and divide into {0,
            // 30}, {30, 60}, {60, 90} and {90, 119}. Only oversized ranges arrive here, so neither
            // half can be the whole range again.
            const IndexRange r = *e.first;
            const std::size_t mid = r.first + (r.size() >> 1);
            return std::vector<Entry>{{0, IndexRange{r.first, mid}, std::nullopt},
                                      {0, IndexRange{mid, r.last}, std::nullopt}};
        },
        [&](const Entry& e) { return boxDistance(rangeBox(line, *e.first), box, ruler); },
        [&](const Entry& e) { return measureLineToPolygon(line, *e.first, polygon, ruler); }, true);
}

double polygonToPolygonDistance(const Polygon<double>& a, const Polygon<double>& b,
                                const DistanceRuler& ruler, double best) {
    const DistanceBox boxA = polygonBox(a);
    const DistanceBox boxB = polygonBox(b);
    // Nothing inside two boxes can be nearer than the boxes are under this estimate, so a best
    // already at or below that gap saves the edge loops. The first member arrives with infinity
    // and is always measured.
    if (std::isfinite(best) && best <= boxDistance(boxA, boxB, ruler)) {
        return best;
    }
    // One polygon can lie inside the other without any edges crossing, and the edge loops would
    // then report a positive distance. Only the polygon with the smaller box can be the inner one,
    // so testing one direction is enough; if neither box contains the other, the edges settle it.
    const bool aInsideB =
        boxA.minX > boxB.minX && boxA.maxX < boxB.maxX && boxA.minY > boxB.minY && boxA.maxY < boxB.maxY;
    const Polygon<double>& inner = aInsideB ? a : b;
    const Polygon<double>& outer = aInsideB ? b : a;
    for (const auto& ring : inner) {
        for (const auto& p : ring) {
            if (util::pointWithinPolygon(p, outer, true)) {
                return 0;
            }
        }
    }
    // Starts from infinity and not from best, so unlike the search functions this one can return
    // more than best; walk takes the minimum afterwards.
    double nearest = infinity;
    for (const auto& ringA : a) {
        // false from a callback means that two edges meet. It travels from the inner walk through
        // hit to the outer walk and comes out as crossed, which ends all four levels at once.
        const bool crossed = !forEachRingEdge(ringA, [&](const Position& a1, const Position& a2) {
            for (const auto& ringB : b) {
                const bool hit = !forEachRingEdge(ringB, [&](const Position& b1, const Position& b2) {
                    if (util::segmentIntersectsSegment(a1, a2, b1, b2)) {
                        return false;
                    }
                    nearest = std::min(nearest, segmentToSegmentDistance(a1, a2, b1, b2, ruler));
                    return true;
                });
                if (hit) {
                    return false;
                }
            }
            return true;
        });
        if (crossed) {
            return 0;
        }
    }
    return nearest;
}

namespace {

// A walk over the members of a multi geometry: the running minimum is the
// incoming best of the next member, and 0 (or, where asked, NaN) ends it.
template <class Members, class Measure> double walk(const Members& members, Measure measure, bool stopOnNaN) {
    double best = infinity;
    for (const auto& member : members) {
        // The minimum so far goes into the next measurement, so a member whose box lies farther
        // away can be rejected without measuring its segments.
        const double d = measure(member, best);
        if (d == 0 || (stopOnNaN && std::isnan(d))) {
            return d;
        }
        best = std::min(best, d);
    }
    return best;
}

template <class Lines> bool validLines(const Lines& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const auto& line) { return validLine(line); });
}

} // namespace

// The latitude for the ruler comes from the feature's first point, not from the argument, so
// swapping the two geometries can change the result slightly. The emptiness test has to precede
// that read.
double distanceFromPoints(const Positions& points, const Geometry& geometry) {
    if (!validPoints(points)) {
        return nan;
    }
    const DistanceRuler ruler(points.front().y);
    return std::visit(
        [&](const auto& g) -> double {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, Point<double>>) {
                return pointsToPointsDistance(Positions{g}, points, ruler);
            } else if constexpr (std::is_same_v<T, MultiPoint<double>>) {
                return validPoints(g) ? pointsToPointsDistance(points, g, ruler) : nan;
            } else if constexpr (std::is_same_v<T, LineString<double>>) {
                return validLine(g) ? pointsToLineDistance(points, g, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, MultiLineString<double>>) {
                // All lines are checked before the first is measured, so one malformed line makes
                // the result NaN even if another touches a point.
                if (!validLines(g)) {
                    return nan;
                }
                return walk(
                    g,
                    [&](const auto& line, double best) {
                        return pointsToLineDistance(points, line, ruler, best);
                    },
                    false);
            } else if constexpr (std::is_same_v<T, Polygon<double>>) {
                return validPolygon(g) ? pointsToPolygonDistance(points, g, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, MultiPolygon<double>>) {
                // Polygons are checked only when the walk reaches them: an invalid one gives NaN
                // and ends it, unless an earlier polygon has already returned 0.
                return walk(
                    g,
                    [&](const auto& polygon, double best) {
                        return validPolygon(polygon) ? pointsToPolygonDistance(points, polygon, ruler, best)
                                                     : nan;
                    },
                    true);
            } else {
                return nan;
            }
        },
        static_cast<const GeometryBase&>(geometry));
}

// Needs at least two positions before the ruler reads the first. Points in the argument are passed
// as the first operand of pointsToLineDistance, but the ruler still belongs to the line's
// latitude.
double distanceFromLine(const Positions& line, const Geometry& geometry) {
    if (!validLine(line)) {
        return nan;
    }
    const DistanceRuler ruler(line.front().y);
    return std::visit(
        [&](const auto& g) -> double {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, Point<double>>) {
                return pointsToLineDistance(Positions{g}, line, ruler, infinity);
            } else if constexpr (std::is_same_v<T, MultiPoint<double>>) {
                return validPoints(g) ? pointsToLineDistance(g, line, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, LineString<double>>) {
                // The feature's line goes first in every line measurement; the ruler is passed
                // along unchanged, so all members of a multi geometry are compared on one scale.
                return validLine(g) ? lineToLineDistance(line, g, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, MultiLineString<double>>) {
                if (!validLines(g)) {
                    return nan;
                }
                return walk(
                    g,
                    [&](const auto& other, double best) {
                        return lineToLineDistance(line, other, ruler, best);
                    },
                    false);
            } else if constexpr (std::is_same_v<T, Polygon<double>>) {
                return validPolygon(g) ? lineToPolygonDistance(line, g, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, MultiPolygon<double>>) {
                return walk(
                    g,
                    [&](const auto& polygon, double best) {
                        return validPolygon(polygon) ? lineToPolygonDistance(line, polygon, ruler, best)
                                                     : nan;
                    },
                    true);
            } else {
                return nan;
            }
        },
        static_cast<const GeometryBase&>(geometry));
}

// validPolygon guarantees a first ring with positions in it, which the ruler's latitude depends
// on. All rings of the polygon, holes included, are then measured with that one ruler.
double distanceFromPolygon(const Polygon<double>& polygon, const Geometry& geometry) {
    if (!validPolygon(polygon)) {
        return nan;
    }
    const DistanceRuler ruler(polygon.front().front().y);
    return std::visit(
        [&](const auto& g) -> double {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, Point<double>>) {
                // A single point needs no search, as there is no range to split, so it is measured
                // against the rings directly.
                return pointToPolygonDistance(g, polygon, ruler);
            } else if constexpr (std::is_same_v<T, MultiPoint<double>>) {
                return validPoints(g) ? pointsToPolygonDistance(g, polygon, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, LineString<double>>) {
                return validLine(g) ? lineToPolygonDistance(g, polygon, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, MultiLineString<double>>) {
                // Here lines are validated one at a time, unlike in the other two functions: a
                // line that touches the polygon returns 0 before a malformed line after it is
                // seen, while a malformed line reached first gives NaN.
                return walk(
                    g,
                    [&](const auto& line, double best) {
                        return validLine(line) ? lineToPolygonDistance(line, polygon, ruler, best) : nan;
                    },
                    true);
            } else if constexpr (std::is_same_v<T, Polygon<double>>) {
                return validPolygon(g) ? polygonToPolygonDistance(polygon, g, ruler, infinity) : nan;
            } else if constexpr (std::is_same_v<T, MultiPolygon<double>>) {
                return walk(
                    g,
                    [&](const auto& other, double best) {
                        // The polygon case profits most from the passed best, as
                        // polygonToPolygonDistance compares every edge with every other unless the
                        // boxes rule the member out.
                        return validPolygon(other) ? polygonToPolygonDistance(polygon, other, ruler, best)
                                                   : nan;
                    },
                    true);
            } else {
                return nan;
            }
        },
        static_cast<const GeometryBase&>(geometry));
}

} // namespace vlr::style::expression
