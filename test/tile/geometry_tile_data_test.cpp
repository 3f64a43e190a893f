/*
 * Converts stub tile features to longitude and latitude and compares the result with hand-written
 * geometries, first by kind and then point by point. The stubs supply a type and point lists, a
 * table pairs them with a tile and the expected geometry, and the expectNear helpers walk both
 * sides down to single points. The last tests cover the unknown type and what is copied besides
 * the geometry.
 */
#include <vlr/tile/geometry_tile_data.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Overrides only what the geometry conversion needs and leaves getProperties and getID to the base
// class, whose defaults the last test reads.
class StubFeature : public GeometryTileFeature {
public:
    StubFeature(FeatureType type, GeometryCollection geometries)
        : type_(type)
        , geometries_(std::move(geometries)) {}

    FeatureType getType() const override { return type_; }
    std::optional<Value> getValue(const std::string&) const override { return std::nullopt; }
    const GeometryCollection& getGeometries() const override { return geometries_; }

private:
    FeatureType type_;
    GeometryCollection geometries_;
};

class PropertyFeature : public StubFeature {
public:
    using StubFeature::StubFeature;

    const PropertyMap& getProperties() const override { return properties; }
    FeatureIdentifier getID() const override { return std::string("id"); }

    // Public, so the test can compare the converted properties with the very map they came from.
    PropertyMap properties{{"name", std::string("n")}};
};

using C = GeometryCoordinate;
using P = Point<double>;

// Goes out and back along one line, so the ring is closed but encloses nothing.
const GeometryCoordinates zeroArea = {C(0, 0), C(10, 10), C(0, 0)};

// The latitude at which the Web Mercator square ends: y 0 of the world tile lies on it and y 8192
// on its negative.
constexpr double maxLatitude = 85.05112877980659;

void expectNear(const Geometry& actual, const Geometry& expected);

// The margin absorbs the rounding of the projection. A NaN on either side fails, since it is
// within no distance of anything.
void expectNear(const P& a, const P& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
}

// The size check comes first because the loop indexes b by the length of a. On a mismatch it
// leaves only this helper, and the caller goes on.
template <class Points> void expectNearPoints(const Points& a, const Points& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        expectNear(a[i], b[i]);
    }
}

// Descends one level per call until the elements are rings or lines. A polygon is compared at
// once, ring by ring; a multi polygon calls this again for each polygon. The choice is made at
// compile time, as the two branches don't compile for each other's element types.
template <class Nested> void expectNearNested(const Nested& a, const Nested& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if constexpr (std::is_same_v<typename Nested::value_type, LinearRing<double>> ||
                      std::is_same_v<typename Nested::value_type, LineString<double>>) {
            expectNearPoints(a[i], b[i]);
        } else {
            expectNearNested(a[i], b[i]);
        }
    }
}

void expectNear(const Geometry& actual, const Geometry& expected) {
    // Must stop here on a mismatch: the branches below pick the kind from expected and then read
    // actual as that same kind. It also tells a single point from a multi-point of one.
    ASSERT_EQ(actual.index(), expected.index());
    if (const auto* p = expected.getIf<P>()) {
        expectNear(actual.get<P>(), *p);
    } else if (const auto* line = expected.getIf<LineString<double>>()) {
        expectNearPoints(actual.get<LineString<double>>(), *line);
    } else if (const auto* points = expected.getIf<MultiPoint<double>>()) {
        expectNearPoints(actual.get<MultiPoint<double>>(), *points);
    } else if (const auto* lines = expected.getIf<MultiLineString<double>>()) {
        expectNearNested(actual.get<MultiLineString<double>>(), *lines);
    } else if (const auto* polygon = expected.getIf<Polygon<double>>()) {
        expectNearNested(actual.get<Polygon<double>>(), *polygon);
    } else if (const auto* polygons = expected.getIf<MultiPolygon<double>>()) {
        expectNearNested(actual.get<MultiPolygon<double>>(), *polygons);
    } else {
        FAIL() << "unexpected kind";
    }
}

} // namespace

TEST(TileGeometryToLatLngGeometry, ProjectsAndShapesEachFeatureType) {
    // One tile for the whole world, so 8192 units span 360 degrees and x 4096 is longitude 0.
    const CanonicalTileID world(0, 0, 0);
    struct Case {
        const char* name;
        FeatureType type;
        GeometryCollection geometries;
        CanonicalTileID tile;
        Geometry expected;
    };
    // One point or line gives the single kind; none or several give the multi kind. On tile 1/1/0,
    // 8192 units are 180 degrees from longitude 0 eastwards, so x -8192 is -180, and y 8192 is the
    // equator. For polygons the winding decides: a ring running against the first is its hole, one
    // running the same way starts a new polygon. No rings at all give an empty polygon, whereas
    // rings without area are dropped and leave an empty multi polygon.
    const std::vector<Case> cases = {
        {"point at the centre", FeatureType::Point, {{C(4096, 4096)}}, world, P(0, 0)},
        {"point at the north-west corner", FeatureType::Point, {{C(0, 0)}}, world, P(-180, maxLatitude)},
        {"point at the south-east corner",
         FeatureType::Point,
         {{C(8192, 8192)}},
         world,
         P(180, -maxLatitude)},
        {"point on tile 1/1/0", FeatureType::Point, {{C(0, 0)}}, CanonicalTileID(1, 1, 0), P(0, maxLatitude)},
        {"buffer point beyond the tile",
         FeatureType::Point,
         {{C(-8192, 8192)}},
         CanonicalTileID(1, 1, 0),
         P(-180, 0)},
        {"multi-point in one list",
         FeatureType::Point,
         {{C(0, 0), C(4096, 4096)}},
         world,
         MultiPoint<double>{P(-180, maxLatitude), P(0, 0)}},
        // Each point of a vector-tile multi-point comes in its own list.
        {"multi-point in several lists",
         FeatureType::Point,
         {{C(0, 0)}, {C(4096, 4096)}},
         world,
         MultiPoint<double>{P(-180, maxLatitude), P(0, 0)}},
        {"point feature of one empty list", FeatureType::Point, {{}}, world, MultiPoint<double>{}},
        {"point feature without lists", FeatureType::Point, {}, world, MultiPoint<double>{}},
        {"line",
         FeatureType::LineString,
         {{C(0, 4096), C(4096, 4096)}},
         world,
         LineString<double>{P(-180, 0), P(0, 0)}},
        {"multi-line",
         FeatureType::LineString,
         {{C(0, 4096), C(4096, 4096)}, {C(4096, 0), C(4096, 8192)}},
         world,
         MultiLineString<double>{{P(-180, 0), P(0, 0)}, {P(0, maxLatitude), P(0, -maxLatitude)}}},
        {"line feature without lines", FeatureType::LineString, {}, world, MultiLineString<double>{}},
        {"polygon with a hole",
         FeatureType::Polygon,
         {{C(0, 0), C(8192, 0), C(8192, 8192), C(0, 8192), C(0, 0)},
          {C(4096, 4096), C(4096, 8192), C(8192, 8192), C(8192, 4096), C(4096, 4096)}},
         world,
         Polygon<double>{{P(-180, maxLatitude), P(180, maxLatitude), P(180, -maxLatitude),
                          P(-180, -maxLatitude), P(-180, maxLatitude)},
                         {P(0, 0), P(0, -maxLatitude), P(180, -maxLatitude), P(180, 0), P(0, 0)}}},
        {"two polygons",
         FeatureType::Polygon,
         {{C(0, 0), C(4096, 0), C(4096, 4096), C(0, 0)},
          {C(4096, 4096), C(8192, 4096), C(8192, 8192), C(4096, 4096)}},
         world,
         MultiPolygon<double>{{{P(-180, maxLatitude), P(0, maxLatitude), P(0, 0), P(-180, maxLatitude)}},
                              {{P(0, 0), P(180, 0), P(180, -maxLatitude), P(0, 0)}}}},
        {"polygon feature without rings", FeatureType::Polygon, {}, world, Polygon<double>{}},
        {"polygon feature of zero-area rings",
         FeatureType::Polygon,
         {zeroArea, zeroArea},
         world,
         MultiPolygon<double>{}},
    };
    for (const auto& c : cases) {
        // Names the case in failures reported from inside the helpers, which know nothing of the
        // table.
        SCOPED_TRACE(c.name);
        expectNear(tileGeometryToLatLngGeometry(StubFeature(c.type, c.geometries), c.tile), c.expected);
    }
}

// An unknown type still gives a point, even though the feature has coordinates. It is checked with
// isnan because NaN never equals itself.
TEST(TileGeometryToLatLngGeometry, UnknownTypeGivesNaNPoint) {
    const Geometry geometry = tileGeometryToLatLngGeometry(StubFeature(FeatureType::Unknown, {{C(1, 1)}}),
                                                           CanonicalTileID(0, 0, 0));
    ASSERT_TRUE(geometry.is<P>());
    EXPECT_TRUE(std::isnan(geometry.get<P>().x));
    EXPECT_TRUE(std::isnan(geometry.get<P>().y));
}

TEST(TileFeatureToFeature, CopiesPropertiesAndIdentifier) {
    const PropertyFeature feature(FeatureType::Point, {{C(4096, 4096)}});
    const Feature converted = tileFeatureToFeature(feature, CanonicalTileID(0, 0, 0));
    // Compared exactly, without a margin, so the tile's centre has to project to 0, 0 with no
    // rounding left over.
    EXPECT_EQ(converted.geometry, Geometry(P(0, 0)));
    EXPECT_EQ(converted.properties, feature.properties);
    EXPECT_EQ(converted.id, FeatureIdentifier(std::string("id")));
    // The conversion gets only the feature and the tile id, neither of which names a source, so
    // both names stay empty.
    EXPECT_TRUE(converted.source.empty());
    EXPECT_TRUE(converted.sourceLayer.empty());

    // Features without properties share one empty map.
    const StubFeature bare(FeatureType::Point, {{C(0, 0)}});
    EXPECT_TRUE(bare.getProperties().empty());
    // Equal addresses from two separate objects show that the map belongs to neither, so a
    // reference to it doesn't depend on the feature's lifetime.
    EXPECT_EQ(&bare.getProperties(), &StubFeature(FeatureType::LineString, {}).getProperties());
    EXPECT_EQ(bare.getID(), FeatureIdentifier(NullValue{}));
}
