/*
 * Turns one line or ring into a triangle strip that lies on both sides of its path, appended to
 * vertex and index buffers shared with other lines. The generator walks the points, derives a
 * normal for each segment, picks a join or cap at each point and emits vertices that carry an
 * extrusion and a running distance. The helpers share e1_, e2_ and e3_, the latest strip vertices
 * counted from the line's own start, and clip_, which decides how distance is stored; generate
 * sets these anew for each line. Only at the end is the line booked into a segment and its indices
 * shifted, or taken back if it has too many vertices.
 */
#include <vlr/geometry/line_generator.hpp>

#include <vlr/geometry/make_room.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace vlr {

namespace {

using Vec = Point<double>;
using style::LineCapType;
using style::LineJoinType;

// cos(37.5 degrees) in single precision: half of a 75-degree corner.
constexpr double kSharpCornerCos = 0.7933533f;
// Distances are stored halved and restart before they leave 15 bits.
constexpr double kDistanceScale = 0.5;
constexpr double kMaxDistance = 16384;
constexpr double kClipScale = 32767;
// The turn one slice of a fake round join aims to cover.
constexpr double kFakeRoundSlice = 20; // degrees
// Beyond this length the two segments nearly fold back on each other, and the join normal is too
// short-lived a sum to build on.
constexpr double kFlipBevelMiterLimit = 100;
// Extrusion components up to this either way, a segment's normal or a miter within this limit, take
// at most 126 steps of the 127 a byte holds.
constexpr double kInRangeExtrusion = 2;

Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double k) {
    return {a.x * k, a.y * k};
}
Vec operator-(Vec a) {
    return {-a.x, -a.y};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double length(Vec a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
// A quarter turn, (1, 0) to (0, 1). Normals are the perp of the direction of travel, so the perp
// of a normal points backwards along the line.
Vec perp(Vec a) {
    return {-a.y, a.x};
}
// a of length l scaled to length 1.
Vec unitOf(Vec a, double l) {
    // A zero vector comes back as it is rather than as NaN.
    return l == 0 ? a : a * (1 / l);
}
Vec unit(Vec a) {
    return unitOf(a, length(a));
}
Vec toVec(const GeometryCoordinate& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}
double distanceBetween(const GeometryCoordinate& a, const GeometryCoordinate& b) {
    return length(toVec(a) - toVec(b));
}
// p + round(v), as a tile coordinate; v is at most the sharp corner offset long.
GeometryCoordinate offsetPoint(const GeometryCoordinate& p, Vec v) {
    return {static_cast<std::int16_t>(p.x + detail::roundHalfAway(v.x)),
            static_cast<std::int16_t>(p.y + detail::roundHalfAway(v.y))};
}

// How far from a sharp corner the extra pairs go, in tile units: 240 at an overscaling of 0 or 1,
// 120 at 2, 15 at 16, and none beyond.
double sharpCornerOffset(std::uint32_t overscaling) {
    if (overscaling == 0) {
        return 15.0 * 8192 / 512;
    }
    if (overscaling <= 16) {
        return 15.0 * 8192 / (512.0 * overscaling);
    }
    return 0;
}

} // namespace

PolylineGenerator::PolylineGenerator(gfx::VertexVector<LineVertex>& vertices, SegmentVector& segments,
                                     gfx::TriangleIndexVector& triangles)
    : vertices_(vertices)
    , segments_(segments)
    , triangles_(triangles) {}

__attribute__((always_inline)) inline std::int32_t PolylineGenerator::packedDistance(double distance) const {
    if (!clip_) {
        // Unclipped, the distance is a sum of segment lengths restarted past kMaxDistance: finite,
        // not negative and far below the clamp, so truncation is the conversion itself.
        return static_cast<std::int32_t>(distance * kDistanceScale);
    }
    // On a clipped line the distance is stored as a place between the clip's start and end. A
    // total of zero makes the ratio infinite or NaN, and the start is taken instead.
    double ratio = distance / clip_->total;
    if (!std::isfinite(ratio)) {
        ratio = 0;
    }
    // Example: start 0, end 1 and a ratio of 0.5 give 8191.75, stored as 8191. The clamp below is
    // needed because converting a double outside the integer's range is undefined.
    const double scaled = (clip_->start + (clip_->end - clip_->start) * ratio) * kClipScale * kDistanceScale;
    return std::isfinite(scaled)
               ? static_cast<std::int32_t>(std::clamp(std::trunc(scaled), -2147483648.0, 2147483647.0))
               : 0;
}

// The indices count from the line's first vertex; generate shifts them once it knows the segment.
void PolylineGenerator::addTriangle() {
    // Relative indices beyond 16 bits only arise on a line too long for a segment, which is
    // then taken back whole.
    triangles_.emplace_back(static_cast<std::uint16_t>(e1_), static_cast<std::uint16_t>(e2_),
                            static_cast<std::uint16_t>(e3_));
}

void PolylineGenerator::addVertex(const GeometryCoordinate& p, const Vec& extrude, bool round, bool up,
                                  double direction, std::int32_t distance, std::size_t startVertex) {
    // Infinite offsets of degenerate joins must not reach the integer fields.
    const double safeDirection = std::isnan(direction) ? 0 : std::clamp(std::trunc(direction), -128.0, 127.0);
    // An infinite direction passes the NaN test and ends up at -128 or 127, so the cast stays in
    // range.
    addLaidOutVertex(
        layoutLineVertex(p, extrude, round, up, static_cast<std::int8_t>(safeDirection), distance),
        startVertex);
}

// Each vertex closes a triangle with the two before it: vertices 0, 1, 2, 3 give (0, 1, 2) and (1,
// 2, 3). An index of -1 means there is no such vertex, so after a reset the first two vertices
// close nothing.
void PolylineGenerator::addLaidOutVertex(const LineVertex& vertex, std::size_t startVertex) {
    vertices_.emplace_back(vertex);
    e3_ = static_cast<std::int64_t>(vertices_.elements() - 1 - startVertex);
    if (e1_ >= 0 && e2_ >= 0) {
        addTriangle();
    }
    e1_ = e2_;
    e2_ = e3_;
}

__attribute__((always_inline)) inline void
PolylineGenerator::addLaidOutPair(const std::array<LineVertex, 2>& pair, std::size_t startVertex) {
    vertices_.emplace_back(pair[0]);
    vertices_.emplace_back(pair[1]);
    // As two single vertices: the triangle closing on the first needs both ends before it, the
    // one closing on the second only the last of them.
    const auto first = static_cast<std::int64_t>(vertices_.elements() - 2 - startVertex);
    if (e1_ >= 0 && e2_ >= 0) {
        // Within a line, as most pairs are: both triangles behind one capacity check.
        triangles_.emplace_back(static_cast<std::uint16_t>(e1_), static_cast<std::uint16_t>(e2_),
                                static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(e2_),
                                static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(first + 1));
    } else if (e2_ >= 0) {
        triangles_.emplace_back(static_cast<std::uint16_t>(e2_), static_cast<std::uint16_t>(first),
                                static_cast<std::uint16_t>(first + 1));
    }
    // The same state that two single additions would leave, so pairs and single vertices can be
    // mixed freely.
    e1_ = first;
    e2_ = first + 1;
    e3_ = first + 1;
}

// The caller must keep both components of extrude within kInRangeExtrusion. distance is a
// reference so that a restart reaches the caller's running sum.
__attribute__((always_inline)) inline void PolylineGenerator::addInRangePair(const GeometryCoordinate& p,
                                                                             double& distance,
                                                                             const Vec& extrude,
                                                                             std::size_t startVertex) {
    addLaidOutPair(layoutLineVertexPairInRange(p, extrude, packedDistance(distance)), startVertex);
    // A clipped line needs no restart, as its stored value depends on the ratio and not on the
    // length.
    if (!clip_ && distance > kMaxDistance) {
        distance = 0;
        addLaidOutPair(layoutLineVertexPairInRange(p, extrude, 0), startVertex);
    }
}

void PolylineGenerator::addPlainPair(const GeometryCoordinate& p, double& distance, const Vec& normal,
                                     bool round, std::size_t startVertex) {
    // Segment normals, which most of these pairs take, need no clamps either (NaN fails the test).
    if (!round && std::abs(normal.x) <= kInRangeExtrusion && std::abs(normal.y) <= kInRangeExtrusion) {
        addInRangePair(p, distance, normal, startVertex);
        return;
    }
    addLaidOutPair(layoutLineVertexPair(p, normal, round, packedDistance(distance)), startVertex);
    // The stored distance restarts before it outgrows its bits; the pair is
    // repeated so the line continues from 0 at this point.
    if (!clip_ && distance > kMaxDistance) {
        distance = 0;
        addLaidOutPair(layoutLineVertexPair(p, normal, round, 0), startVertex);
    }
}

// endLeft and endRight shift the two vertices along the line, forwards when positive. Example: for
// travel along +x the normal is (0, 1), and endLeft = 1 makes the extrusion (1, 1). End caps pass
// 1, begin caps -1, and joins shift just the inner side.
void PolylineGenerator::addVertexPair(const GeometryCoordinate& p, double& distance, const Vec& normal,
                                      double endLeft, double endRight, bool round, std::size_t startVertex) {
    if (endLeft == 0 && endRight == 0) {
        addPlainPair(p, distance, normal, round, startVertex);
        return;
    }
    const std::int32_t packed = packedDistance(distance);
    Vec extrude = normal;
    if (endLeft != 0) {
        extrude = extrude - perp(normal) * endLeft;
    }
    addVertex(p, extrude, round, false, endLeft, packed, startVertex);

    extrude = -normal;
    if (endRight != 0) {
        extrude = extrude - perp(normal) * endRight;
    }
    addVertex(p, extrude, round, true, -endRight, packed, startVertex);

    // The stored distance restarts before it outgrows its bits; the pair is
    // repeated so the line continues from 0 at this point.
    if (!clip_ && distance > kMaxDistance) {
        distance = 0;
        // distance is 0 by now, so the call does not recurse again.
        addVertexPair(p, distance, normal, endLeft, endRight, round, startVertex);
    }
}

// Adds one vertex on the outer side of a turn. The inner vertex of the pair before it stays in e1_
// or e2_ as the pivot, and only the outer one is replaced, so a run of calls forms a fan.
void PolylineGenerator::addPieSliceVertex(const GeometryCoordinate& p, double distance, const Vec& extrude,
                                          bool lineTurnsLeft, std::size_t startVertex) {
    const Vec flipped = lineTurnsLeft ? -extrude : extrude;
    vertices_.emplace_back(layoutLineVertex(p, flipped, false, lineTurnsLeft, 0, packedDistance(distance)));
    e3_ = static_cast<std::int64_t>(vertices_.elements() - 1 - startVertex);
    if (e1_ >= 0 && e2_ >= 0) {
        addTriangle();
    }
    // A pair leaves its +normal vertex in e1_ and its -normal vertex in e2_. On a left turn the
    // outer side is -normal, so e2_ moves on.
    if (lineTurnsLeft) {
        e2_ = e3_;
    } else {
        e1_ = e3_;
    }
}

// Returns false only when the line has too many vertices; one with too few points draws nothing
// and still counts as done.
bool PolylineGenerator::generate(const GeometryCoordinates& coordinates,
                                 const PolylineGeneratorOptions& options) {
    std::size_t len = coordinates.size();
    // Repeated points at either end go first, since they would give a segment without direction.
    // After this the last two points differ, which also stops the loop from the front before the
    // end.
    while (len >= 2 && coordinates[len - 1] == coordinates[len - 2]) {
        --len;
    }
    const bool closed = options.type == FeatureType::Polygon;
    if (len < (closed ? 3u : 2u)) {
        return true;
    }
    std::size_t first = 0;
    while (first < len - 1 && coordinates[first] == coordinates[first + 1]) {
        ++first;
    }

    const double offset = sharpCornerOffset(options.overscaling);
    // A miter is taken only within the limit, along a unit join normal.
    const bool miterInRange = options.miterLimit <= kInRangeExtrusion;
    clip_ = options.clip;
    // Without the reset the strip would join this line to the one generated before it.
    e1_ = e2_ = e3_ = -1;
    // Most points give one pair and its two triangles: room for those, taken once per line rather
    // than grown vertex by vertex.
    const std::size_t points = len - first;
    makeRoom(vertices_, 2 * points, kFirstVertexRoom);
    makeRoom(triangles_, 6 * points, 3 * kFirstVertexRoom);
    // The base for the line's relative indices, and with startIndex the point to fall back to if
    // the line is dropped.
    const std::size_t startVertex = vertices_.elements();
    const std::size_t startIndex = triangles_.elements();

    double distance = 0;
    // Which of these hold a point or normal yet: previous from the second point on (the first,
    // on a ring), next on all but an open line's last point, the normals from the first.
    GeometryCoordinate current;
    GeometryCoordinate previous;
    GeometryCoordinate next;
    bool hasCurrent = false;
    bool hasPrevious = false;
    bool hasNext = false;
    Vec prevNormal;
    Vec nextNormal;
    bool hasNormal = false;
    // The length from current to the point the next normal was taken towards, while that point is
    // the next current and current the next previous: each segment's length is taken once.
    double nextLength = 0;
    bool nextLengthKnown = false;
    // A ring is taken to repeat its first point at the end, so the point before the first is at
    // len - 2. Having a previous point and a normal from the start makes the first point a join
    // and not a cap.
    if (closed) {
        current = coordinates[len - 2];
        hasCurrent = true;
        const Vec along = toVec(coordinates[first]) - toVec(current);
        nextLength = length(along);
        nextLengthKnown = true;
        nextNormal = perp(unitOf(along, nextLength));
        hasNormal = true;
    }

    for (std::size_t i = first; i < len; ++i) {
        hasNext = true;
        if (closed && i == len - 1) {
            // The closing point is the first point again, so what follows it is the second.
            next = coordinates[first + 1];
        } else if (i + 1 < len) {
            next = coordinates[i + 1];
        } else {
            hasNext = false;
        }
        // Of a run of equal points only the last is used. Skipping before any state changes keeps
        // previous, current and the normals those of distinct points.
        if (hasNext && coordinates[i] == next) {
            continue;
        }
        if (hasNormal) {
            prevNormal = nextNormal;
        }
        if (hasCurrent) {
            previous = current;
            hasPrevious = true;
        }
        current = coordinates[i];
        hasCurrent = true;
        // Read before nextLength is overwritten for the segment ahead.
        bool prevLengthKnown = nextLengthKnown && hasPrevious;
        const double prevSegmentLength = nextLength;
        if (hasNext) {
            const Vec along = toVec(next) - toVec(current);
            nextLength = length(along);
            nextLengthKnown = true;
            nextNormal = perp(unitOf(along, nextLength));
        } else {
            nextLengthKnown = false;
            // The end of an open line has one segment, so both normals are equal, the join normal
            // is straight and the cap stands square to the line.
            nextNormal = prevNormal;
        }
        if (!hasNormal) {
            prevNormal = nextNormal;
            hasNormal = true;
        }
        const bool atFirst = i == first;

        Vec joinNormal = prevNormal + nextNormal;
        // The normals of a full reversal cancel to zero. The join normal then stays zero and the
        // miter length becomes infinite.
        if (joinNormal.x != 0 || joinNormal.y != 0) {
            joinNormal = unit(joinNormal);
        }
        // The cosine of half the turn. Example: a right angle gives 0.707 and a miter length of
        // 1.414; a straight line gives 1 for both.
        const double cosHalfAngle = dot(joinNormal, nextNormal);
        const double miterLength =
            cosHalfAngle != 0 ? 1 / cosHalfAngle : std::numeric_limits<double>::infinity();
        // True for turns of more than 75 degrees. Such corners get an extra pair shortly before
        // and after them, so the slanted edge of the join spans just the short piece beside the
        // corner.
        const bool sharpCorner = cosHalfAngle < kSharpCornerCos && hasPrevious && hasNext;

        // A ring's first point has no strip behind it yet; the closing point, at the same place,
        // adds this pair.
        if (sharpCorner && !atFirst) {
            const double prevLength =
                prevLengthKnown ? prevSegmentLength : distanceBetween(current, previous);
            // A segment may be cut at both ends, so it must be longer than two offsets: 480 units
            // for an offset of 240.
            if (prevLength > 2 * offset) {
                const GeometryCoordinate newPrevious =
                    offsetPoint(current, -(toVec(current) - toVec(previous)) * (offset / prevLength));
                // Measured to the rounded point actually emitted. As previous moves there, the
                // known segment length no longer holds and the rest is measured afresh.
                distance += distanceBetween(newPrevious, previous);
                addPlainPair(newPrevious, distance, prevNormal, false, startVertex);
                previous = newPrevious;
                prevLengthKnown = false;
            }
        }
        if (hasPrevious) {
            distance += prevLengthKnown ? prevSegmentLength : distanceBetween(current, previous);
        }

        const bool middle = hasPrevious && hasNext;
        // The order of the tests matters: a round join that is flat enough becomes a miter first
        // and must then still pass the miter limit. Lengths above 2 flip instead of bevelling,
        // while a round join that sharp stays round.
        LineJoinType join = options.join;
        if (middle) {
            if (join == LineJoinType::Round) {
                if (miterLength < options.roundLimit) {
                    join = LineJoinType::Miter;
                } else if (miterLength <= 2) {
                    join = LineJoinType::FakeRound;
                }
            }
            if (join == LineJoinType::Miter && miterLength > options.miterLimit) {
                join = miterLength <= 2 ? LineJoinType::Bevel : LineJoinType::FlipBevel;
            }
            if (join == LineJoinType::Bevel) {
                if (miterLength < options.miterLimit) {
                    join = LineJoinType::Miter;
                } else if (miterLength > 2) {
                    join = LineJoinType::FlipBevel;
                }
            }
        }

        // Draws the end of the incoming segment and the start of the outgoing one, as far as they
        // exist. Round joins use both halves.
        const auto cap = [&](LineCapType type) {
            switch (type) {
            case LineCapType::Round:
                if (!atFirst) {
                    addPlainPair(current, distance, prevNormal, false, startVertex);
                    addVertexPair(current, distance, prevNormal, 1, 1, true, startVertex);
                    // Breaks the strip, or triangles would connect the end cap to the start that
                    // follows.
                    e1_ = e2_ = -1;
                }
                if (hasNext) {
                    addVertexPair(current, distance, nextNormal, -1, -1, true, startVertex);
                    addPlainPair(current, distance, nextNormal, false, startVertex);
                }
                break;
            case LineCapType::Butt:
                if (!atFirst) {
                    addPlainPair(current, distance, prevNormal, false, startVertex);
                }
                if (hasNext) {
                    addPlainPair(current, distance, nextNormal, false, startVertex);
                }
                break;
            case LineCapType::Square:
                if (!atFirst) {
                    // One pair is enough here, as the line's body simply runs on to the shifted
                    // edge; a round cap needs a quad of its own behind a plain pair.
                    addVertexPair(current, distance, prevNormal, 1, 1, false, startVertex);
                    e1_ = e2_ = -1;
                }
                if (hasNext) {
                    addVertexPair(current, distance, nextNormal, -1, -1, false, startVertex);
                }
                break;
            }
        };

        // The choice above leaves a miter only where its length is within the limit, which is what
        // the in-range pair relies on.
        if (middle && join == LineJoinType::Miter && miterInRange) {
            addInRangePair(current, distance, joinNormal * miterLength, startVertex);
        } else if (middle && join == LineJoinType::Miter) {
            addPlainPair(current, distance, joinNormal * miterLength, false, startVertex);
        } else if (middle && join == LineJoinType::FlipBevel) {
            Vec j;
            // Near a reversal the formula below would multiply a huge length by almost zero, and
            // at a full one infinity by zero, so the next normal stands in.
            if (miterLength > kFlipBevelMiterLimit) {
                j = -nextNormal;
            } else {
                const double d = dot(perp(prevNormal), nextNormal) > 0 ? -1 : 1;
                // This comes to one over the sine of half the turn. Example: for a half turn angle
                // of 75 degrees the miter length is 3.86 and the bevel length 1.035.
                const double bevelLength =
                    miterLength * length(prevNormal + nextNormal) / length(prevNormal - nextNormal);
                j = perp(joinNormal) * (bevelLength * d);
            }
            // The second pair swaps the sides, so the strip flips over at the corner and the
            // outgoing segment starts on the right side.
            addPlainPair(current, distance, j, false, startVertex);
            addPlainPair(current, distance, -j, false, startVertex);
        } else if (middle && (join == LineJoinType::Bevel || join == LineJoinType::FakeRound)) {
            const bool lineTurnsLeft = prevNormal.x * nextNormal.y - prevNormal.y * nextNormal.x > 0;
            // The tangent of half the turn, negative to pull the inner vertex back along the
            // incoming segment. A right angle gives -1. The outgoing pair uses the opposite sign,
            // so both inner vertices meet at one point.
            const double joinOffset = -std::sqrt(miterLength * miterLength - 1);
            const double offsetA = lineTurnsLeft ? joinOffset : 0;
            const double offsetB = lineTurnsLeft ? 0 : joinOffset;
            if (!atFirst) {
                addVertexPair(current, distance, prevNormal, offsetA, offsetB, false, startVertex);
            }
            if (join == LineJoinType::FakeRound) {
                // Twice the chord of half the turn stands for the turn in radians. Example: a
                // right angle gives 1.53, or 87.7 degrees, hence 4 slices and 3 vertices between
                // the two pairs.
                const auto slices = static_cast<int>(std::round(2 * std::sqrt(2 - 2 * cosHalfAngle) * 180 /
                                                                std::numbers::pi / kFakeRoundSlice));
                const double c = dot(prevNormal, nextNormal);
                for (int m = 1; m < slices; ++m) {
                    double t = static_cast<double>(m) / slices;
                    // Blending two normals and scaling to unit length spaces the directions
                    // unevenly by angle, so t is shifted to even them out. The shift vanishes at
                    // 0, 0.5 and 1.
                    if (t != 0.5) {
                        const double t2 = t - 0.5;
                        const double a = 1.0904 + c * (-3.2452 + c * (3.55645 - c * 1.43519));
                        const double b = 0.848013 + c * (-1.06021 + c * 0.215638);
                        t = t + t * t2 * (t - 1) * (a * t2 * t2 + b);
                    }
                    const Vec extrude = unit(prevNormal * (1 - t) + nextNormal * t);
                    addPieSliceVertex(current, distance, extrude, lineTurnsLeft, startVertex);
                }
            }
            if (hasNext) {
                addVertexPair(current, distance, nextNormal, -offsetA, -offsetB, false, startVertex);
            }
        } else if (middle && join == LineJoinType::Round) {
            cap(LineCapType::Round);
        } else if (!middle) {
            cap(hasNext ? options.beginCap : options.endCap);
        }

        // The counterpart behind the corner. A ring's closing point skips it, as its first point
        // has already added this pair.
        if (sharpCorner && i < len - 1) {
            if (nextLength > 2 * offset) {
                const GeometryCoordinate newCurrent =
                    offsetPoint(current, (toVec(next) - toVec(current)) * (offset / nextLength));
                distance += distanceBetween(newCurrent, current);
                addPlainPair(newCurrent, distance, nextNormal, false, startVertex);
                // The next point measures from here, so the known length, which starts at the
                // corner itself, must be dropped.
                current = newCurrent;
                nextLengthKnown = false;
            }
        }
    }

    const std::size_t vertexCount = vertices_.elements() - startVertex;
    if (vertexCount > Segment::kMaxVertices) {
        // More than 16-bit indices can reach in one segment: left out whole.
        vertices_.resize(startVertex);
        triangles_.resize(startIndex);
        return false;
    }
    Segment& segment = segmentFor(segments_, vertexCount, startVertex, startIndex);
    // Example: in a segment that already holds 10 vertices, triangle (0, 1, 2) becomes (10, 11,
    // 12). The shift must use the count from before this line is added.
    if (segment.vertexLength != 0) {
        triangles_.offsetFrom(startIndex, static_cast<std::uint16_t>(segment.vertexLength));
    }
    segment.vertexLength += vertexCount;
    segment.indexLength += triangles_.elements() - startIndex;
    return true;
}

} // namespace vlr
