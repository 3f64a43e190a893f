/*
 * Checks how lines become triangles, from the bytes of one vertex up to whole lines with caps,
 * joins and segments. The layout tests compare packed vertices with worked values and hold the
 * faster pair versions to the single-vertex one. The generator tests append lines to shared
 * vertex, segment and triangle buffers and check counts, indices and stored distances. Indices are
 * relative to their segment, so several tests look at what happens when a line joins a segment,
 * opens a new one or does not fit in any.
 */
#include <vlr/geometry/line_generator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace vlr;
using style::LineCapType;
using style::LineJoinType;

namespace {

// Owns the three buffers that the generator writes into. Each call makes a new generator, so
// whatever carries over from one line to the next lives in these buffers, and calling generate
// twice appends the second line after the first.
struct Output {
    gfx::VertexVector<LineVertex> vertices;
    SegmentVector segments;
    gfx::TriangleIndexVector triangles;

    bool generate(const GeometryCoordinates& line, const PolylineGeneratorOptions& options) {
        return PolylineGenerator(vertices, segments, triangles).generate(line, options);
    }
    // The triangle buffer counts single indices, three to a triangle.
    std::size_t triangleCount() const { return triangles.elements() / 3; }
};

// Coordinates are narrowed to 16 bits, so callers have to stay within -32768 to 32767.
GeometryCoordinates line(std::initializer_list<std::pair<int, int>> points) {
    GeometryCoordinates out;
    for (const auto& [x, y] : points) {
        out.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    return out;
}

PolylineGeneratorOptions caps(LineCapType cap) {
    PolylineGeneratorOptions options;
    options.beginCap = cap;
    options.endCap = cap;
    return options;
}

// Undoes the packing of the distance. The low two bits of the third byte hold the direction, its
// upper six bits the low part of the distance, and the fourth byte the rest. A distance of 5000 is
// 78 * 64 + 8, so the fourth byte is 78 and the third holds 8 above its direction bits.
int distanceOf(const LineVertex& v) {
    return (v.a_data[2] >> 2) + v.a_data[3] * 64;
}

} // namespace

// An extrusion component is multiplied by 63, rounded, moved up by 128 and clamped to a byte. For
// 1 that gives 63 + 128 = 191 and for -1 it gives 65. For 2.1 the product rounds to 132 and 260 is
// clamped to 255. Infinity goes to the end of the range on its side, and NaN becomes 128, the same
// as no extrusion.
TEST(LineVertexLayout, PacksExtrusionDirectionAndDistance) {
    const struct {
        Point<double> extrude;
        std::uint8_t x, y;
    } extrusions[] = {
        {{2.1, -2.1}, 255, 0},
        {{0, 0}, 128, 128},
        {{1, -1}, 191, 65},
        {{0.5 / 63, -0.5 / 63}, 129, 127}, // halves round away from zero
        {{std::numeric_limits<double>::infinity(), std::nan("")}, 255, 128},
        {{-std::numeric_limits<double>::infinity(), -1e300}, 0, 0},
        {{0.5, -0.5}, 160, 96}, // 31.5 and -31.5
        {{1.5, -1.5}, 223, 33},
        {{std::nextafter(0.5, 0.0), -std::nextafter(0.5, 0.0)}, 159, 97},
        {{127.0 / 63, -128.0 / 63}, 255, 0},
        {{-129.0 / 63, 128.0 / 63}, 0, 255},
    };
    for (const auto& r : extrusions) {
        const LineVertex v = layoutLineVertex({0, 0}, r.extrude, false, false, 0, 0);
        EXPECT_EQ(v.a_data[0], r.x) << r.extrude.x;
        EXPECT_EQ(v.a_data[1], r.y) << r.extrude.y;
    }
    // Every extrusion byte as the offset of 128 from the rounded, clamped product.
    for (double e = -4.2; e <= 4.2; e += 1.0 / 1024) {
        const double expected = std::clamp(std::round(e * 63) + 128, 0.0, 255.0);
        EXPECT_EQ(layoutLineVertex({0, 0}, {e, -e}, false, false, 0, 0).a_data[0], expected) << e;
    }
    // Positions are doubled to free the lowest bit for a flag: -3 becomes -6 + 1 = -5 and 5
    // becomes 10 + 1 = 11. The distance 32767 needs 15 bits, so its top bit is lost and 16383
    // remains.
    const LineVertex v = layoutLineVertex({-3, 5}, {0, 0}, true, true, -1, 16383 + 16384);
    EXPECT_EQ(v.a_pos_normal[0], -5);
    EXPECT_EQ(v.a_pos_normal[1], 11);
    EXPECT_EQ(v.a_data[2] & 3, 0);   // negative direction
    EXPECT_EQ(distanceOf(v), 16383); // low 14 bits only
    // Directions -1, 0 and 1 are stored as 0, 1 and 2, which keeps them non-negative in two bits.
    EXPECT_EQ(layoutLineVertex({0, 0}, {0, 0}, false, false, 0, 0).a_data[2] & 3, 1);
    EXPECT_EQ(layoutLineVertex({0, 0}, {0, 0}, false, false, 1, 0).a_data[2] & 3, 2);
}

// The pair function must give the same result as two single calls, the second with the extrusion
// negated and the up flag set. Rounding away from zero is symmetric but the clamped byte range is
// not, so the second vertex cannot simply mirror the bytes of the first.
TEST(LineVertexLayout, APairIsTheTwoVerticesOfOppositeExtrusions) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> components = {
        0.0,        -0.0,        inf,       -inf,      std::nan(""),
        1e300,      -1e300,      0.5 / 63,  -0.5 / 63, std::nextafter(0.5 / 63, 0.0),
        128.0 / 63, -128.0 / 63, 129.0 / 63};
    for (double e = -4.2; e <= 4.2; e += 1.0 / 512) {
        components.push_back(e);
    }
    // Compares member by member, so it covers the four data bytes as well as both position values.
    const auto same = [](const LineVertex& a, const LineVertex& b) {
        return a.a_pos_normal[0] == b.a_pos_normal[0] && a.a_pos_normal[1] == b.a_pos_normal[1] &&
               std::equal(std::begin(a.a_data), std::end(a.a_data), std::begin(b.a_data));
    };
    // The second point is at the limit of the position's range: doubled and with the flag it
    // becomes 32767 and -32767, and without the flag y is -32768, the smallest 16-bit value.
    for (const GeometryCoordinate p : {GeometryCoordinate{-3, 5}, GeometryCoordinate{16383, -16384}}) {
        for (const bool round : {false, true}) {
            for (const std::int32_t distance : {0, 77, 16383 + 16384, -5}) {
                for (std::size_t i = 0; i < components.size(); ++i) {
                    // Taking y from the opposite end of the list pairs special values with
                    // ordinary ones, and over the whole loop each value serves once as x and once
                    // as y.
                    const Point<double> e{components[i], components[components.size() - 1 - i]};
                    const auto pair = layoutLineVertexPair(p, e, round, distance);
                    EXPECT_TRUE(same(pair[0], layoutLineVertex(p, e, round, false, 0, distance)))
                        << e.x << "," << e.y;
                    EXPECT_TRUE(same(pair[1], layoutLineVertex(p, {-e.x, -e.y}, round, true, 0, distance)))
                        << e.x << "," << e.y;
                }
            }
        }
    }
}

TEST(LineVertexLayout, RoundsHalvesAwayFromZeroAsTheLibraryDoes) {
    // The double just below 0.5 is the classic trap: adding 0.5 to it rounds up to 1.0, so adding
    // and truncating would give 1 where the answer is 0. The last two values round to 2147483647
    // and -2147483648, the ends of the 32-bit range.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  -2.5,
                                  std::nextafter(0.5, 0.0),
                                  -std::nextafter(0.5, 0.0),
                                  std::nextafter(0.5, 1.0),
                                  std::nextafter(2.5, 0.0),
                                  -std::nextafter(2.5, 3.0),
                                  240.49999999999997,
                                  -240.5,
                                  2147483646.5,
                                  -2147483647.5};
    // Steps of 1/64 are exact in binary, so the sweep lands on each half exactly, and the second
    // value lies just past it.
    for (double v = -300; v <= 300; v += 1.0 / 64) {
        values.push_back(v);
        values.push_back(v + 1e-9);
    }
    for (const double v : values) {
        EXPECT_EQ(detail::roundHalfAway(v), static_cast<std::int64_t>(std::round(v))) << v;
    }
}

// With components of at most 2, the product is at most 126 and the byte stays within 2 to 254, so
// clamping has nothing to do. Callers of the in-range version have to keep to that limit, because
// this test promises equal results only there.
TEST(LineVertexLayout, AnInRangePairIsTheClampedPair) {
    // Every extrusion a miter within the limit of 2 gives, and the corners of that range.
    std::vector<Point<double>> extrusions = {{0, 0},
                                             {-0.0, 0.0},
                                             {2, -2},
                                             {-2, 2},
                                             {126.0 / 63, -126.0 / 63},
                                             {0.5 / 63, -0.5 / 63},
                                             {std::nextafter(0.5 / 63, 0.0), 1.5 / 63},
                                             {-1.5 / 63, -std::nextafter(0.5 / 63, 1.0)}};
    for (double angle = 0; angle < 2 * 3.14159265358979; angle += 0.001) {
        // The lengths are a plain normal, the miter of a right angle, and the longest miter the
        // limit allows.
        for (const double length : {1.0, 1.41421356, 2.0}) {
            extrusions.push_back({std::cos(angle) * length, std::sin(angle) * length});
        }
    }
    for (const GeometryCoordinate p :
         {GeometryCoordinate{-3, 5}, GeometryCoordinate{16383, -16384}, GeometryCoordinate{-16384, 16383}}) {
        for (const std::int32_t distance : {0, 77, 16383 + 16384, -5}) {
            for (const auto& e : extrusions) {
                const auto expected = layoutLineVertexPair(p, e, false, distance);
                const auto actual = layoutLineVertexPairInRange(p, e, distance);
                for (std::size_t i = 0; i < 2; ++i) {
                    // Compares the raw bytes of the vertices, so the two functions must agree in
                    // every bit that is uploaded.
                    EXPECT_EQ(std::memcmp(&expected[i], &actual[i], sizeof(LineVertex)), 0)
                        << p.x << "," << p.y << " " << e.x << "," << e.y << " " << distance << " " << i;
                }
            }
        }
    }
}

// Vertices come in pairs, one on each side of the line, and neighbouring pairs form a strip, so n
// vertices give n - 2 triangles. Butt and square caps need a pair at each end, 4 vertices and 2
// triangles. Round caps add another pair at each end, which makes 8 and 6.
TEST(PolylineGenerator, CapsOfATwoPointLine) {
    const struct {
        LineCapType cap;
        std::size_t vertices, triangles;
    } rows[] = {
        {LineCapType::Butt, 4, 2},
        {LineCapType::Square, 4, 2},
        {LineCapType::Round, 8, 6},
    };
    for (const auto& r : rows) {
        Output out;
        ASSERT_TRUE(out.generate(line({{0, 0}, {100, 0}}), caps(r.cap)));
        EXPECT_EQ(out.vertices.elements(), r.vertices) << int(r.cap);
        EXPECT_EQ(out.triangleCount(), r.triangles) << int(r.cap);
        ASSERT_EQ(out.segments.size(), 1u);
        EXPECT_EQ(out.segments[0].vertexLength, r.vertices);
        EXPECT_EQ(out.segments[0].indexLength, r.triangles * 3);
    }
    Output butt;
    butt.generate(line({{0, 0}, {100, 0}}), caps(LineCapType::Butt));
    EXPECT_EQ(butt.triangles.vector(), (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}));
    // Square caps push the end pairs half a width outwards: the start pair
    // backwards (-x), the end pair forwards.
    Output square;
    square.generate(line({{0, 0}, {100, 0}}), caps(LineCapType::Square));
    EXPECT_LT(square.vertices.at(0).a_data[0], 128);
    EXPECT_GT(square.vertices.at(3).a_data[0], 128);
    // The line runs along x, so a butt end is extruded along y alone and its x byte stays at 128,
    // the value for zero.
    EXPECT_EQ(butt.vertices.at(0).a_data[0], 128);
}

TEST(PolylineGenerator, DegenerateAndRepeatedPoints) {
    Output same;
    // A line that collapses to a single point counts as success and leaves no segment behind.
    // False is what the generator returns for a line too long for a segment.
    EXPECT_TRUE(same.generate(line({{5, 5}, {5, 5}, {5, 5}}), {}));
    EXPECT_TRUE(same.vertices.empty());
    EXPECT_TRUE(same.segments.empty());

    Output repeated;
    // Repeated points have no direction between them, so they have to vanish before joins are
    // worked out. The result matches the plain line: three points, two vertices each.
    repeated.generate(line({{0, 0}, {0, 0}, {10, 0}, {10, 0}, {20, 0}, {20, 0}}), {});
    Output plain;
    plain.generate(line({{0, 0}, {10, 0}, {20, 0}}), {});
    EXPECT_EQ(repeated.vertices.elements(), plain.vertices.elements());
    EXPECT_EQ(repeated.triangles.vector(), plain.triangles.vector());
    EXPECT_EQ(plain.vertices.elements(), 6u);

    PolylineGeneratorOptions polygon;
    polygon.type = FeatureType::Polygon;
    Output tooShort;
    // The same two points would make a line, but as a polygon ring they enclose nothing and give
    // no vertices.
    tooShort.generate(line({{0, 0}, {10, 0}}), polygon);
    EXPECT_TRUE(tooShort.vertices.empty());
}

TEST(PolylineGenerator, ClosedRingsJoinEveryPointAndHaveNoCap) {
    PolylineGeneratorOptions options;
    options.type = FeatureType::Polygon;
    options.beginCap = options.endCap = LineCapType::Round; // unused: a ring has no ends
    Output out;
    out.generate(line({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}), options);
    // Right angles are miters (sqrt 2 under the limit 2) and sharp corners: each
    // corner gets a pair at the offset before and after it, except before the
    // start's first visit and after its last.
    EXPECT_EQ(out.vertices.elements(), 26u);
    EXPECT_EQ(out.triangleCount(), 24u);
    const auto& first = out.vertices.at(0);
    // Vertex 24 opens the last pair as vertex 0 opens the first. Equal position and extrusion mean
    // that the ring closes without a gap.
    const auto& last = out.vertices.at(24);
    EXPECT_EQ(first.a_pos_normal[0], last.a_pos_normal[0]);
    EXPECT_EQ(first.a_data[0], last.a_data[0]);
    EXPECT_EQ(first.a_data[1], last.a_data[1]);
}

// The stored distance is half the real one, so 10000 along the line is stored as 5000. Three
// points would normally give 6 vertices. Here there are 8, because an extra pair starts again from
// 0 after the pair holding 10000. Without it a longer line would run past the 14 bits in the
// middle of a stretch.
TEST(PolylineGenerator, RestartsTheDistanceBeyondItsBits) {
    Output out;
    out.generate(line({{0, 0}, {10000, 0}, {20000, 0}}), {});
    ASSERT_EQ(out.vertices.elements(), 8u);
    EXPECT_EQ(distanceOf(out.vertices.at(2)), 5000);
    EXPECT_EQ(distanceOf(out.vertices.at(4)), 10000);
    EXPECT_EQ(distanceOf(out.vertices.at(6)), 0);
    EXPECT_EQ(distanceOf(out.vertices.at(7)), 0);

    // With clip distances the value is the fraction of the whole line instead.
    PolylineGeneratorOptions clipped;
    // This line is the part from 0.25 to 0.75 of a longer one, so its middle point is at 0.5 of
    // the whole. It stores 0.5 * 32767 * 0.5 = 8191.75, cut to 8191. Fractions stay within the
    // bits, so no pair is added and 6 vertices remain.
    clipped.clip = LineClipDistances{0.25, 0.75, 20000};
    Output clip;
    clip.generate(line({{0, 0}, {10000, 0}, {20000, 0}}), clipped);
    ASSERT_EQ(clip.vertices.elements(), 6u);
    EXPECT_EQ(distanceOf(clip.vertices.at(0)), (static_cast<int>(0.25 * 32767 * 0.5)) & 16383);
    EXPECT_EQ(distanceOf(clip.vertices.at(2)), (static_cast<int>(0.5 * 32767 * 0.5)) & 16383);
}

TEST(PolylineGenerator, KeepsEachLineInOneSegment) {
    Output out;
    // Blank vertices fill the first segment almost to the limit of 16-bit indices. The next line
    // needs 600 more, and 65000 + 600 is past 65535, so it has to open a second segment.
    for (int i = 0; i < 65000; ++i) {
        out.vertices.emplace_back(LineVertex{});
    }
    out.segments.push_back(Segment{0, 0, 65000, 0, 0, {}});
    GeometryCoordinates straight;
    for (int i = 0; i < 300; ++i) {
        straight.emplace_back(static_cast<std::int16_t>(i * 10), 0);
    }
    ASSERT_TRUE(out.generate(straight, {}));
    ASSERT_EQ(out.segments.size(), 2u);
    EXPECT_EQ(out.segments[1].vertexOffset, 65000u);
    EXPECT_EQ(out.segments[1].vertexLength, 600u);
    // Indices count from the segment's vertexOffset, so the new segment begins at 0 again although
    // its first vertex is number 65000 in the buffer.
    EXPECT_EQ(out.triangles.vector().front(), 0);

    // One line beyond what a segment holds is left out whole.
    GeometryCoordinates huge;
    // The 40000 points would need 80000 vertices, more than one segment can address even when it
    // is empty. The coordinates run from -32000 to 7999 and so still fit 16 bits.
    for (int i = 0; i < 40000; ++i) {
        huge.emplace_back(static_cast<std::int16_t>(-32000 + i), 0);
    }
    const std::size_t before = out.vertices.elements();
    const std::vector<std::uint16_t> trianglesBefore = out.triangles.vector();
    // A refused line must leave no trace. Vertices, triangles and the segment count stay as they
    // were, and the last segment's index length still reaches exactly to the end of the triangle
    // buffer.
    EXPECT_FALSE(out.generate(huge, {}));
    EXPECT_EQ(out.vertices.elements(), before);
    EXPECT_EQ(out.triangles.vector(), trianglesBefore);
    EXPECT_EQ(out.segments.size(), 2u);
    EXPECT_EQ(out.segments[1].indexLength, trianglesBefore.size() - out.segments[1].indexOffset);
}

TEST(PolylineGenerator, ALineJoiningASegmentIndexesFromItsVertices) {
    const GeometryCoordinates first = line({{0, 0}, {100, 0}, {100, 100}});
    const GeometryCoordinates second = line({{0, 0}, {50, 10}, {100, 0}, {150, 80}, {0, 0}});
    PolylineGeneratorOptions ring;
    ring.type = FeatureType::Polygon;
    // Generated into empty buffers, the second line gives the reference indices. When it follows
    // the first line in the same segment, each index has to be larger by the number of vertices
    // already there.
    Output alone;
    ASSERT_TRUE(alone.generate(second, ring));
    Output both;
    ASSERT_TRUE(both.generate(first, caps(LineCapType::Round)));
    const std::size_t firstVertices = both.vertices.elements();
    const std::size_t firstIndices = both.triangles.elements();
    ASSERT_TRUE(both.generate(second, ring));
    ASSERT_EQ(both.segments.size(), 1u);
    EXPECT_EQ(both.segments[0].vertexLength, both.vertices.elements());
    EXPECT_EQ(both.segments[0].indexLength, both.triangles.elements());
    ASSERT_EQ(both.triangles.elements(), firstIndices + alone.triangles.elements());
    for (std::size_t i = 0; i < alone.triangles.elements(); ++i) {
        EXPECT_EQ(both.triangles.vector()[firstIndices + i], alone.triangles.vector()[i] + firstVertices)
            << i;
    }
}

TEST(PolylineGenerator, JoinsOfEveryKindStayFinite) {
    const struct {
        const char* name;
        LineJoinType join;
        GeometryCoordinates points;
    } rows[] = {
        {"fake round reversal", LineJoinType::FakeRound, line({{0, 0}, {100, 0}, {0, 0}})},
        {"flip bevel reversal", LineJoinType::FlipBevel, line({{0, 0}, {100, 0}, {0, 0}})},
        {"bevel at 170 degrees", LineJoinType::Bevel, line({{0, 0}, {1000, 0}, {0, 90}})},
        {"round right angle", LineJoinType::Round, line({{0, 0}, {1000, 0}, {1000, 1000}})},
        {"miter zigzag", LineJoinType::Miter, line({{0, 0}, {10, 10}, {20, 0}, {30, 10}})},
    };
    for (const auto& r : rows) {
        PolylineGeneratorOptions options;
        options.join = r.join;
        options.roundLimit = 1.05f;
        Output out;
        ASSERT_TRUE(out.generate(r.points, options)) << r.name;
        EXPECT_GT(out.triangleCount(), 0u) << r.name;
        // Each output starts empty and these lines are short, so one segment holds them and
        // indices can be compared directly with the vertex count. An index at or past it would
        // read beyond the vertices.
        for (const auto index : out.triangles.vector()) {
            EXPECT_LT(index, out.vertices.elements()) << r.name;
        }
    }
}
