/*
 * Feeds rings of integer points to the fill and extrusion generators and checks the vertex,
 * triangle, line and segment arrays they append to. For flat fills, a plain second implementation
 * writes the arrays a feature should give, and a table of awkward ring sets is run through both
 * and compared. The limits of 16-bit indices are probed from both sides: the longest ring that
 * fits, the next longer one that throws, and a nearly full segment that makes a polygon open a new
 * one.
 */
#include <vlr/geometry/fill_generator.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/triangulate.hpp>

#include <gtest/gtest.h>

using namespace vlr;

namespace {

// generate appends to whatever the vectors already hold, which lets the segment-splitting test
// start from a nearly full buffer.
struct Output {
    gfx::VertexVector<FillVertex> vertices;
    gfx::TriangleIndexVector triangles;
    SegmentVector triangleSegments;
    gfx::LineIndexVector lines;
    SegmentVector lineSegments;

    void generate(const GeometryCollection& geometry) {
        generateFillGeometry(geometry, vertices, triangles, triangleSegments, lines, lineSegments);
    }
};

// Running along +x and then +y gives a positive sum of x1 * y2 - x2 * y1; reversing the list flips
// that sign, which marks a hole, and leaves the ring closed. Coordinates are narrowed to 16 bits,
// so x + size and y + size must not pass 32767.
GeometryCoordinates square(int x, int y, int size, bool clockwise = true) {
    GeometryCoordinates ring = {{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)},
                                {static_cast<std::int16_t>(x + size), static_cast<std::int16_t>(y)},
                                {static_cast<std::int16_t>(x + size), static_cast<std::int16_t>(y + size)},
                                {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + size)},
                                {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}};
    if (!clockwise) {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

// A ring of n points (the first repeated last) around a circle.
GeometryCoordinates ringOf(std::size_t n) {
    // Needs n of at least 2, as n - 1 divides the angle and front is read afterwards. At n = 65535
    // neighbours are about 2 * pi * 30000 / 65534 = 2.9 units apart, so rounding does not merge
    // them.
    GeometryCoordinates ring;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double a = -2 * 3.141592653589793 * static_cast<double>(i) / static_cast<double>(n - 1);
        ring.emplace_back(static_cast<std::int16_t>(std::lround(30000 * std::cos(a))),
                          static_cast<std::int16_t>(std::lround(30000 * std::sin(a))));
    }
    ring.push_back(ring.front());
    return ring;
}

} // namespace

TEST(FillGeometry, ASquareSharesItsVerticesBetweenInteriorAndOutline) {
    Output out;
    out.generate({square(0, 0, 4096)});
    EXPECT_EQ(out.vertices.elements(), 5u);
    // The repeated last point has its own vertex 4, so the outline begins with 4, 0, an edge
    // without length.
    EXPECT_EQ(out.lines.vector(), (std::vector<std::uint16_t>{4, 0, 0, 1, 1, 2, 2, 3, 3, 4}));
    EXPECT_EQ(out.triangles.elements(), 6u);
    ASSERT_EQ(out.triangleSegments.size(), 1u);
    EXPECT_EQ(out.triangleSegments[0].vertexLength, 5u);
    ASSERT_EQ(out.lineSegments.size(), 1u);
    EXPECT_EQ(out.lineSegments[0].indexLength, 10u);
}

TEST(FillGeometry, KeepsTheFiveHundredLargestHoles) {
    GeometryCollection polygon = {square(0, 0, 8000)};
    for (int i = 0; i < 600; ++i) {
        // Hole i has side 2 + i % 5... the 100 of side 2 are the smallest.
        const int side = i < 100 ? 2 : 4;
        // Rows of thirty at a spacing of 200 keep the holes apart: hole 31 starts at (210, 210).
        polygon.push_back(square(10 + (i % 30) * 200, 10 + (i / 30) * 200, side, false));
    }
    Output out;
    out.generate(polygon);
    EXPECT_EQ(out.vertices.elements(), 5u + 500 * 5);
    for (const auto& v : out.vertices.vector()) {
        // No vertex of a side-2 hole survives: those holes' far corners.
        const bool farCorner = (v.a_pos[0] - 10) % 200 == 2 || (v.a_pos[1] - 10) % 200 == 2;
        EXPECT_FALSE(farCorner && v.a_pos[0] < 8000 && v.a_pos[1] < 8000) << v.a_pos[0] << "," << v.a_pos[1];
    }
}

// Each ring's points and outline and each polygon's triangles, polygon after polygon as the
// grouping gives them, written out plainly.
void writeGroupedReference(const GeometryCollection& rings, Output& out) {
    PolygonTriangulator triangulator;
    // A copy, because keepLargestHoles trims it in place. Trimming comes first so that vertices
    // and triangle indices describe the same rings.
    for (GeometryCollection polygon : groupRingsIntoPolygons(rings)) {
        keepLargestHoles(polygon, 500);
        std::size_t total = 0;
        for (const auto& ring : polygon) {
            total += ring.size();
        }
        // Triangle indices count through all points of the polygon, so base is taken before its
        // first ring; outline indices count within one ring and use ringBase.
        const auto base = static_cast<std::uint16_t>(out.vertices.elements());
        for (const auto& ring : polygon) {
            const auto ringBase = static_cast<std::uint16_t>(out.vertices.elements());
            for (const auto& p : ring) {
                out.vertices.emplace_back(FillVertex{{p.x, p.y}});
            }
            // Joins each point to the one before it: for five points, i = 0 gives (0 + 5 - 1) % 5
            // = 4, the pair 4, 0. Adding the size first keeps the unsigned value from wrapping.
            for (std::size_t i = 0; i < ring.size(); ++i) {
                out.lines.emplace_back(
                    static_cast<std::uint16_t>(ringBase + (i + ring.size() - 1) % ring.size()),
                    static_cast<std::uint16_t>(ringBase + i));
            }
        }
        const auto& indices = triangulator.triangulate(polygon);
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            out.triangles.emplace_back(static_cast<std::uint16_t>(base + indices[i]),
                                       static_cast<std::uint16_t>(base + indices[i + 1]),
                                       static_cast<std::uint16_t>(base + indices[i + 2]));
        }
        // One segment holds everything, made only when a polygon turns up; line segments are left
        // unfilled and are not compared.
        if (out.triangleSegments.empty()) {
            out.triangleSegments.push_back(Segment{});
        }
        out.triangleSegments[0].vertexLength += total;
        out.triangleSegments[0].indexLength += indices.size() / 3 * 3;
    }
}

TEST(FillGeometry, RingsFormingOnePolygonGiveWhatTheirGroupingGives) {
    // The bowtie's lobes wind opposite ways, so its signed area cancels to zero although it is not
    // flat. The touching ring passes (50, 50) twice but keeps an area of 5000.
    GeometryCoordinates bowtie = {{0, 0}, {100, 100}, {100, 0}, {0, 100}, {0, 0}};
    GeometryCoordinates touching = {{0, 0}, {100, 0}, {50, 50}, {100, 100}, {0, 100}, {50, 50}, {0, 0}};
    GeometryCoordinates flat = {{0, 0}, {100, 0}, {200, 0}, {0, 0}};
    GeometryCollection manyHoles = {square(0, 0, 8000)};
    // Thirty holes tie for smallest while only 20 must go, so both sides must also agree on which
    // equals are kept.
    for (int i = 0; i < 520; ++i) {
        manyHoles.push_back(square(10 + (i % 30) * 200, 10 + (i / 30) * 200, i < 30 ? 2 : 4, false));
    }
    // An outer ring with as many holes as are kept, or one more, each followed by another polygon.
    const auto keptHolesAndMore = [&](std::size_t holes) {
        // Takes at most 520 holes. The 30 small ones come first, so with 501 one of them goes. The
        // polygon added after lies beyond x = 8000, outside the large ring.
        GeometryCollection rings(manyHoles.begin(),
                                 manyHoles.begin() + 1 + static_cast<std::ptrdiff_t>(holes));
        rings.push_back(square(9000, 0, 100));
        rings.push_back(square(9010, 10, 20, false));
        return rings;
    };
    const struct {
        const char* name;
        GeometryCollection rings;
    } cases[] = {
        {"one ring", {square(0, 0, 100)}},
        {"one ring wound the other way", {square(0, 0, 100, false)}},
        {"a hole", {square(0, 0, 100), square(10, 10, 20, false)}},
        {"holes of an outer ring wound the other way", {square(0, 0, 100, false), square(10, 10, 20)}},
        {"two outer rings", {square(0, 0, 100), square(200, 0, 100)}},
        {"a hole wound as its outer ring",
         {square(0, 0, 100), square(10, 10, 20), square(50, 50, 10, false)}},
        {"a flat ring first", {flat, square(0, 0, 100), square(10, 10, 20, false)}},
        {"a flat ring among holes", {square(0, 0, 100), flat, square(10, 10, 20, false)}},
        {"a crossing ring", {bowtie, square(200, 200, 50, false)}},
        {"a ring touching itself", {touching, square(10, 20, 10, false)}},
        {"a single flat ring", {flat}},
        {"no rings", {}},
        {"more holes than are kept", manyHoles},
        {"two polygons with holes",
         {square(0, 0, 100), square(10, 10, 20, false), square(200, 0, 100), square(210, 10, 20, false),
          square(250, 50, 20, false)}},
        {"as many holes as are kept, then a polygon", keptHolesAndMore(500)},
        {"one hole more than are kept, then a polygon", keptHolesAndMore(501)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Output out;
        out.generate(row.rings);
        Output expected;
        writeGroupedReference(row.rings, expected);
        EXPECT_EQ(out.vertices.vector().size(), expected.vertices.vector().size());
        EXPECT_TRUE(std::equal(out.vertices.vector().begin(), out.vertices.vector().end(),
                               expected.vertices.vector().begin(), expected.vertices.vector().end(),
                               [](const FillVertex& a, const FillVertex& b) {
                                   return a.a_pos[0] == b.a_pos[0] && a.a_pos[1] == b.a_pos[1];
                               }));
        EXPECT_EQ(out.triangles.vector(), expected.triangles.vector());
        EXPECT_EQ(out.lines.vector(), expected.lines.vector());
        // The generator may split its triangles over several segments; only the sums must match
        // the reference's one.
        std::size_t vertices = 0;
        std::size_t indices = 0;
        for (const Segment& segment : out.triangleSegments) {
            vertices += segment.vertexLength;
            indices += segment.indexLength;
        }
        const Segment none;
        const Segment& reference = expected.triangleSegments.empty() ? none : expected.triangleSegments[0];
        EXPECT_EQ(vertices, reference.vertexLength);
        EXPECT_EQ(indices, reference.indexLength);
    }
}

TEST(FillGeometry, RefusesPolygonsBeyondSixteenBitIndicesWithoutWritingAnything) {
    Output exact;
    exact.generate({ringOf(65535)});
    EXPECT_EQ(exact.vertices.elements(), 65535u);
    EXPECT_EQ(exact.triangleSegments.size(), 1u);

    // A feature whose second polygon is too long keeps none of its first.
    Output tooLong;
    // The square alone would fit, so empty arrays mean the refusal covers the whole feature, not
    // just the long ring.
    EXPECT_THROW(tooLong.generate({square(0, 0, 10), ringOf(65536)}), gfx::GeometryTooLongException);
    EXPECT_TRUE(tooLong.vertices.empty());
    EXPECT_TRUE(tooLong.triangles.empty());
    EXPECT_TRUE(tooLong.lines.empty());
    EXPECT_TRUE(tooLong.triangleSegments.empty());
}

TEST(FillGeometry, StartsATriangleSegmentWhereThePolygonDoesNotFit) {
    Output out;
    // The triangle segment has room for 535 more vertices, since 65000 + 600 = 65600 passes 65535.
    // The line segment is set lower, to 64000, so that only one of the two lists splits.
    for (int i = 0; i < 65000; ++i) {
        out.vertices.emplace_back(FillVertex{});
    }
    out.triangleSegments.push_back(Segment{0, 0, 65000, 0, 0, {}});
    out.lineSegments.push_back(Segment{0, 0, 64000, 0, 0, {}});
    out.generate({ringOf(600)});
    ASSERT_EQ(out.triangleSegments.size(), 2u);
    EXPECT_EQ(out.triangleSegments[1].vertexOffset, 65000u);
    EXPECT_EQ(out.triangleSegments[1].vertexLength, 600u);
    // The outline still fits the last line segment.
    ASSERT_EQ(out.lineSegments.size(), 1u);
    EXPECT_EQ(out.lineSegments[0].vertexLength, 64600u);
}

TEST(FillExtrusionGeometry, RoofsAndWallsOfASquare) {
    gfx::VertexVector<FillExtrusionVertex> vertices;
    gfx::TriangleIndexVector triangles;
    SegmentVector segments;
    generateFillExtrusionGeometry({square(0, 0, 4096)}, vertices, triangles, segments);
    // Each of the five points gives a roof vertex and each of the four edges four wall vertices: 5
    // + 4 * 4 = 21. The 30 indices are two roof triangles and two per wall.
    EXPECT_EQ(vertices.elements(), 21u);
    EXPECT_EQ(triangles.elements(), 30u);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].vertexLength, 21u);
    EXPECT_EQ(segments[0].indexLength, 30u);

    // Roof vertices: normal (1, 0, 16384) and the running edge distance.
    const std::size_t roofs[] = {0, 1, 6, 11, 16};
    const std::int16_t roofDistances[] = {0, 0, 4096, 8192, 12288};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& v = vertices.at(roofs[i]);
        EXPECT_EQ(v.a_normal_ed[0], 1) << i;
        EXPECT_EQ(v.a_normal_ed[1], 0) << i;
        EXPECT_EQ(v.a_normal_ed[2], 16384) << i;
        EXPECT_EQ(v.a_normal_ed[3], roofDistances[i]) << i;
    }
    // The first wall runs along +x: nx is only the top flag, ny 16384; its
    // later point carries 0 and its earlier one 4096.
    EXPECT_EQ(vertices.at(2).a_normal_ed[0], 0);
    EXPECT_EQ(vertices.at(3).a_normal_ed[0], 1);
    EXPECT_EQ(vertices.at(2).a_normal_ed[1], 16384);
    EXPECT_EQ(vertices.at(2).a_normal_ed[3], 0);
    EXPECT_EQ(vertices.at(4).a_normal_ed[3], 4096);
    EXPECT_EQ(vertices.at(20).a_normal_ed[3], 16384);
    EXPECT_EQ(triangles.vector()[0], 2);
    EXPECT_EQ(triangles.vector()[1], 4);
    EXPECT_EQ(triangles.vector()[2], 3);
}

TEST(FillExtrusionGeometry, RefusesPolygonsThatCannotFitOneSegment) {
    gfx::VertexVector<FillExtrusionVertex> vertices;
    gfx::TriangleIndexVector triangles;
    SegmentVector segments;
    generateFillExtrusionGeometry({square(0, 0, 10)}, vertices, triangles, segments);
    // 5 * 13107 - 4 = 65531 vertices fit one segment, but not behind the square's 21.
    generateFillExtrusionGeometry({ringOf(13107)}, vertices, triangles, segments);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].vertexOffset, 21u);
    EXPECT_EQ(segments[1].vertexLength, 5u * 13107 - 4);
    // Indices count from the segment's vertexOffset, so they stay below its own length even though
    // 21 vertices lie before it.
    for (std::size_t i = segments[1].indexOffset; i < triangles.elements(); ++i) {
        EXPECT_LT(triangles.vector()[i], segments[1].vertexLength);
    }

    // 13,108 points would wrap the 16-bit indices: refused before anything is written.
    const std::size_t before = vertices.elements();
    EXPECT_THROW(
        generateFillExtrusionGeometry({square(100, 100, 10), ringOf(13108)}, vertices, triangles, segments),
        GeometryTooLongException);
    EXPECT_EQ(vertices.elements(), before);
    EXPECT_EQ(segments.size(), 2u);
}
