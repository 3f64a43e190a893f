/*
 * Checks the vertices, indices and segments that generateCircleGeometry appends for point
 * features. Each drawn point adds four vertices and six indices, and a segment groups quads whose
 * indices fit in 16 bits. Calls on the same buffers accumulate, which is how the tests reach the
 * segment limit and see how sort keys are kept. The map mode decides which points outside the tile
 * are drawn.
 */
#include <vlr/geometry/circle_generator.hpp>
#include <vlr/map/mode.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace vlr;

namespace {

using C = GeometryCoordinate;

// Keeps the three outputs together so that successive add() calls continue where the last one
// stopped. The generator receives only whether the mode is Continuous, so Static and Tile behave
// alike. The return value is the number of circles drawn.
struct Buffers {
    std::size_t add(const GeometryCollection& geometry, MapMode mode, float sortKey = 0) {
        return generateCircleGeometry(geometry, mode == MapMode::Continuous, sortKey, vertices, triangles,
                                      segments);
    }

    gfx::VertexVector<CircleVertex> vertices;
    gfx::TriangleIndexVector triangles;
    SegmentVector segments;
};

// Flattens the packed positions to x, y pairs, starting at vertex `from`, so that a test can look
// at the last quad alone.
std::vector<int16_t> positions(const gfx::VertexVector<CircleVertex>& vertices, std::size_t from = 0) {
    std::vector<int16_t> out;
    for (std::size_t i = from; i < vertices.elements(); ++i) {
        out.push_back(vertices.at(i).a_pos[0]);
        out.push_back(vertices.at(i).a_pos[1]);
    }
    return out;
}

} // namespace

TEST(CircleGenerator, OneQuadPerPoint) {
    Buffers b;
    // Three points go in but two circles come out, because x = -1 lies outside the tile. The
    // centre (3, 5) is stored as (6, 10), and its corners add 0 or 1 to each value.
    EXPECT_EQ(b.add({{C(3, 5)}, {C(0, 8191), C(-1, 4)}}, MapMode::Continuous), 2u);
    // Centre doubled, the corner in the low bits: (0,0), (1,0), (1,1), (0,1).
    EXPECT_EQ(positions(b.vertices),
              (std::vector<int16_t>{6, 10, 7, 10, 7, 11, 6, 11, 0, 16382, 1, 16382, 1, 16383, 0, 16383}));
    // The two triangles of a quad share the diagonal from corner 0 to corner 2. The second quad
    // repeats the pattern shifted by 4.
    EXPECT_EQ(b.triangles.vector(), (std::vector<uint16_t>{0, 1, 2, 0, 3, 2, 4, 5, 6, 4, 7, 6}));
    ASSERT_EQ(b.segments.size(), 1u);
    EXPECT_EQ(b.segments[0].vertexOffset, 0u);
    EXPECT_EQ(b.segments[0].indexOffset, 0u);
    EXPECT_EQ(b.segments[0].vertexLength, 8u);
    EXPECT_EQ(b.segments[0].indexLength, 12u);
}

TEST(CircleGenerator, WhichPointsEachModeDraws) {
    struct Case {
        C point;
        bool continuous;
        bool still;
    };
    // Continuous mode draws only 0 to 8191 on both axes, so 8192 is already out. The still modes
    // accept -16384 to 16383, exactly what survives packing into 16 bits: 16383 * 2 + 1 = 32767
    // and -16384 * 2 = -32768.
    const Case cases[] = {
        {C(0, 0), true, true},        {C(8191, 8191), true, true},     {C(8192, 100), false, true},
        {C(100, -1), false, true},    {C(16383, -16384), false, true}, {C(16384, 0), false, false},
        {C(0, -16385), false, false}, {C(32767, 32767), false, false}, {C(-32768, 0), false, false},
    };
    for (const auto& c : cases) {
        for (const MapMode mode : {MapMode::Continuous, MapMode::Static, MapMode::Tile}) {
            Buffers b;
            const bool expected = mode == MapMode::Continuous ? c.continuous : c.still;
            EXPECT_EQ(b.add({{c.point}}, mode), expected ? 1u : 0u)
                << c.point.x << ", " << c.point.y << " mode " << int(mode);
            EXPECT_EQ(b.vertices.elements(), expected ? 4u : 0u);
            // A segment is opened only once there is a quad to put in it, so a skipped point
            // leaves no empty segment behind.
            EXPECT_EQ(b.segments.size(), expected ? 1u : 0u);
        }
    }
    // The packable extremes keep their sign.
    Buffers b;
    b.add({{C(-16384, 16383)}}, MapMode::Static);
    EXPECT_EQ(positions(b.vertices),
              (std::vector<int16_t>{-32768, 32766, -32767, 32766, -32767, 32767, -32768, 32767}));
}

TEST(CircleGenerator, SplitsSegmentsBefore65535Vertices) {
    Buffers b;
    GeometryCoordinates points;
    // 16383 quads make 65532 vertices, the most that fit, since one more would make 65536. The
    // points fill row 0 and then row 1, which keeps them all inside the tile.
    for (int i = 0; i < 16383; ++i) {
        points.emplace_back(static_cast<int16_t>(i % 8192), static_cast<int16_t>(i / 8192));
    }
    EXPECT_EQ(b.add({points}, MapMode::Continuous, 1.5f), 16383u);
    ASSERT_EQ(b.segments.size(), 1u);
    EXPECT_EQ(b.segments[0].vertexLength, 65532u);
    // The last quad starts at vertex 65528 and its index list ends with corner 2, hence 65530.
    EXPECT_EQ(b.triangles.vector().back(), 65530u);

    b.add({{C(7, 7)}}, MapMode::Continuous, 2.5f);
    ASSERT_EQ(b.segments.size(), 2u);
    EXPECT_EQ(b.segments[0].vertexLength, 65532u);
    EXPECT_EQ(b.segments[0].sortKey, 1.5f);
    const Segment& second = b.segments[1];
    EXPECT_EQ(second.vertexOffset, 65532u);
    EXPECT_EQ(second.indexOffset, 16383u * 6);
    EXPECT_EQ(second.vertexLength, 4u);
    EXPECT_EQ(second.indexLength, 6u);
    EXPECT_EQ(second.sortKey, 2.5f);
    // Indices are relative to the new segment.
    EXPECT_EQ(std::vector<uint16_t>(b.triangles.vector().end() - 6, b.triangles.vector().end()),
              (std::vector<uint16_t>{0, 1, 2, 0, 3, 2}));
    EXPECT_EQ(positions(b.vertices, 65532), (std::vector<int16_t>{14, 14, 15, 14, 15, 15, 14, 15}));
}

TEST(CircleGenerator, FeaturesWithOtherSortKeysShareASegment) {
    Buffers b;
    b.add({{C(1, 1)}}, MapMode::Continuous, 3);
    b.add({{C(2, 2)}}, MapMode::Continuous, 9);
    ASSERT_EQ(b.segments.size(), 1u);
    // The segment keeps the key of the feature that opened it; the later key 9 neither replaces it
    // nor starts a new segment.
    EXPECT_EQ(b.segments[0].sortKey, 3.0f);
    EXPECT_EQ(b.segments[0].vertexLength, 8u);
    // A feature with nothing to draw appends nothing.
    EXPECT_EQ(b.add({{C(9000, 9000)}, {}}, MapMode::Continuous, 1), 0u);
    EXPECT_EQ(b.vertices.elements(), 8u);
    EXPECT_EQ(b.triangles.elements(), 12u);
}
