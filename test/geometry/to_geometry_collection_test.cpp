/*
 * Checks that points, lines and polygons, single or multiple, all become one flat list of rings
 * with the coordinates and their order unchanged.
 */
#include <vlr/geometry/to_geometry_collection.hpp>

#include <gtest/gtest.h>

using namespace vlr;

namespace {

using P = Point<std::int16_t>;

} // namespace

TEST(ToGeometryCollection, EachFormGivesItsRingsInInputOrder) {
    // These rings repeat their first point at the end, and the expected values keep that closing
    // point.
    const LinearRing<std::int16_t> outer{{0, 0}, {10, 0}, {10, 10}, {0, 0}};
    const LinearRing<std::int16_t> hole{{2, 2}, {3, 3}, {2, 3}, {2, 2}};
    const LinearRing<std::int16_t> other{{20, 20}, {30, 20}, {30, 30}, {20, 20}};

    EXPECT_EQ(ToGeometryCollection::fromPoint({-5, 7}), (GeometryCollection{{P{-5, 7}}}));
    EXPECT_EQ(ToGeometryCollection::fromLineString({{1, 2}, {3, 4}}),
              (GeometryCollection{{P{1, 2}, P{3, 4}}}));
    // The inner braces build each expected ring from an iterator pair, copying the points out of
    // the LinearRing.
    EXPECT_EQ(ToGeometryCollection::fromPolygon({outer, hole}),
              (GeometryCollection{{outer.begin(), outer.end()}, {hole.begin(), hole.end()}}));
    EXPECT_EQ(ToGeometryCollection::fromMultiPoint({{1, 1}, {2, 2}, {32767, -32768}}),
              (GeometryCollection{{P{1, 1}, P{2, 2}, P{32767, -32768}}}))
        << "all points in one ring";
    EXPECT_EQ(ToGeometryCollection::fromMultiLineString({{{0, 0}, {1, 1}}, {{5, 5}, {6, 6}}}),
              (GeometryCollection{{P{0, 0}, P{1, 1}}, {P{5, 5}, P{6, 6}}}));
    EXPECT_EQ(ToGeometryCollection::fromMultiPolygon({{outer, hole}, {other}}),
              (GeometryCollection{
                  {outer.begin(), outer.end()}, {hole.begin(), hole.end()}, {other.begin(), other.end()}}))
        << "flattened polygon by polygon";
    // Empty inputs differ: no points still give one ring, which is empty, while no polygons give
    // no ring at all.
    EXPECT_TRUE(ToGeometryCollection::fromMultiPoint({}).front().empty());
    EXPECT_TRUE(ToGeometryCollection::fromMultiPolygon({}).empty());
}
