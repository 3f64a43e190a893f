/*
 * Checks validation and wrapping of coordinates, the bounds type built from them, the bounds of
 * map tiles, and viewport insets. Bad input is reported as std::domain_error, and the tables
 * compare its text, so rows with several bad values also fix which check runs first. Bounds carry
 * a validity state that constrain() depends on: an unset box returns the point as it came.
 */
#include <vlr/util/geo.hpp>
#include <vlr/util/tile_id.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

using namespace vlr;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Returns the message of the std::domain_error raised by the constructor, or nullopt when the
// values are accepted. Other exception types pass through and fail the test.
std::optional<std::string> latLngError(double lat, double lon, bool wrap) {
    try {
        LatLng(lat, lon, wrap);
    } catch (const std::domain_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace

TEST(LatLng, RejectsInvalidValuesInOrder) {
    struct Case {
        double lat, lon;
        bool wrap;
        std::optional<std::string> error;
    };
    // The rows fix the order: latitude NaN, longitude NaN, latitude range, then infinite
    // longitude. That is why {100, NaN} reports the longitude but {100, inf} the latitude. NaN
    // needs its own check because comparisons such as lat > 90 are false for it. The wrap flag
    // excuses none of these errors, and a finite longitude of 1000 is fine without it.
    const Case cases[] = {
        {90, 0, false, std::nullopt},
        {-90, 0, false, std::nullopt},
        {90.0000001, 0, false, "latitude must be between -90 and 90"},
        {-90.0000001, 0, true, "latitude must be between -90 and 90"},
        {NaN, NaN, false, "latitude must not be NaN"},
        {0, NaN, true, "longitude must not be NaN"},
        {100, NaN, false, "longitude must not be NaN"},
        {0, inf, false, "longitude must not be infinite"},
        {0, -inf, true, "longitude must not be infinite"},
        {100, inf, false, "latitude must be between -90 and 90"},
        {0, 1000, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
        EXPECT_EQ(latLngError(c.lat, c.lon, c.wrap), c.error);
    }
}

TEST(LatLng, WrapsLongitudeIntoMainWorld) {
    struct Case {
        double lon, wrapped;
    };
    // The target range is half open, so 180 becomes -180. Whole turns are removed: 1000 - 3 * 360
    // = -80, and -181 + 360 = 179.
    const Case cases[] = {
        {190, -170}, {-190, 170},  {540, -180}, {-540, -180}, {-900, -180}, {179.999, 179.999},
        {180, -180}, {-180, -180}, {360, 0},    {720, 0},     {-360, 0},    {-181, 179},
        {0, 0},      {181, -179},  {1000, -80}, {-1000, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lon);
        const LatLng wrapped(10, c.lon, true);
        EXPECT_DOUBLE_EQ(wrapped.longitude(), c.wrapped);
        EXPECT_GE(wrapped.longitude(), -180.0);
        EXPECT_LT(wrapped.longitude(), 180.0);
        EXPECT_EQ(wrapped.latitude(), 10);
        // Wrapping later must agree with wrapping at construction, and without the flag the
        // longitude is kept as given.
        EXPECT_DOUBLE_EQ(LatLng(10, c.lon).withWrappedLongitude().longitude(), c.wrapped);
        EXPECT_EQ(LatLng(10, c.lon).longitude(), c.lon);
    }
}

TEST(LatLngBounds, DefaultIsUnsetWorld) {
    const LatLngBounds world;
    // The corners of an unset box read like those of the whole world, so only valid() tells the
    // two apart.
    EXPECT_FALSE(world.valid());
    EXPECT_EQ(world.south(), -90);
    EXPECT_EQ(world.west(), -180);
    EXPECT_EQ(world.north(), 90);
    EXPECT_EQ(world.east(), 180);
}

TEST(LatLngBounds, ConstrainClampsOnlyWhenSet) {
    const LatLngBounds box(LatLng(0, 0), LatLng(10, 10));
    struct Case {
        LatLng point;
        LatLng constrained;
    };
    // Latitude and longitude are clamped separately: for {20, -5} the latitude drops to 10 and the
    // longitude rises to 0.
    const Case cases[] = {
        {{20, -5}, {10, 0}},
        {{5, 5}, {5, 5}},
        {{-1, 11}, {0, 10}},
        {{10, 0}, {10, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box.constrain(c.point), c.constrained);
        EXPECT_EQ(LatLngBounds().constrain(c.point), c.point);
    }
    // Longitude 500 lies outside the -180..180 corners of the unset box, yet it is neither clamped
    // nor wrapped.
    EXPECT_EQ(LatLngBounds().constrain(LatLng(0, 500)), LatLng(0, 500));
}

TEST(LatLngBounds, ExtendAndCorners) {
    LatLngBounds bounds(LatLng(0, 0), LatLng(10, 10));
    // Only edges that the point lies beyond move: here south drops to -5 and east grows to 20,
    // while north and west stay.
    bounds.extend(LatLng(-5, 20));
    bounds.extend(LatLng(3, 190)); // not wrapped
    EXPECT_EQ(bounds.southwest(), LatLng(-5, 0));
    EXPECT_EQ(bounds.northeast(), LatLng(10, 190));
    EXPECT_EQ(bounds.northwest(), LatLng(10, 0));
    EXPECT_EQ(bounds.southeast(), LatLng(-5, 190));
    EXPECT_TRUE(bounds.valid());

    // The two points are neither southwest nor northeast corners in order; hull() sorts each axis
    // by itself.
    const auto hull = LatLngBounds::hull(LatLng(10, 20), LatLng(0, 10));
    EXPECT_EQ(hull.southwest(), LatLng(0, 10));
    EXPECT_EQ(hull.northeast(), LatLng(10, 20));
}

TEST(LatLngBounds, OfTile) {
    struct Case {
        CanonicalTileID tile;
        double south, west, north, east;
    };
    const double top = util::LATITUDE_MAX;
    // Tiles are given as zoom, x, y, with y counted from the north, so {1, 0, 1} is the southwest
    // quarter. At zoom 2 a tile is 90 degrees wide, which puts the west edge of x = 3 at 3 * 90 -
    // 180 = 90. Latitude edges are not evenly spaced, hence 66.51 and not half of the maximum.
    const Case cases[] = {
        {{0, 0, 0}, -top, -180, top, 180},
        {{1, 1, 0}, 0, 0, top, 180},
        {{1, 0, 1}, -top, -180, 0, 0},
        {{2, 3, 3}, -top, 90, -66.51326044311186, 180},
        {{2, 0, 1}, 0, -180, 66.51326044311186, -90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tile.z) + "/" + std::to_string(c.tile.x) + "/" +
                     std::to_string(c.tile.y));
        const LatLngBounds bounds(c.tile);
        EXPECT_TRUE(bounds.valid());
        EXPECT_NEAR(bounds.south(), c.south, 1e-12);
        EXPECT_NEAR(bounds.west(), c.west, 1e-12);
        EXPECT_NEAR(bounds.north(), c.north, 1e-12);
        EXPECT_NEAR(bounds.east(), c.east, 1e-12);
    }
}

TEST(EdgeInsets, RejectsNaNSidesInOrder) {
    struct Case {
        double top, left, bottom, right;
        const char* error;
    };
    // Each row makes one more leading side valid, so the message must name the first bad side in
    // argument order.
    const Case cases[] = {
        {NaN, NaN, NaN, NaN, "top must not be NaN"},
        {0, NaN, NaN, NaN, "left must not be NaN"},
        {0, 0, NaN, NaN, "bottom must not be NaN"},
        {0, 0, 0, NaN, "right must not be NaN"},
    };
    for (const auto& c : cases) {
        try {
            EdgeInsets(c.top, c.left, c.bottom, c.right);
            ADD_FAILURE() << "accepted " << c.error;
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(EdgeInsets, CenterOfFreeViewport) {
    struct Case {
        EdgeInsets insets;
        uint16_t width, height;
        ScreenCoordinate center;
    };
    // The centre is the midpoint of what the insets leave free. A left inset of 100 gives (100 +
    // 512) / 2 = 306; top 10 and bottom 30 give (10 + 512 - 30) / 2 = 246.
    const Case cases[] = {
        {{}, 512, 512, {256, 256}},
        {{0, 100, 0, 0}, 512, 512, {306, 256}},
        {{10, 0, 30, 0}, 512, 512, {256, 246}},
        {{0, 0, 0, 100}, 300, 200, {100, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.insets.getCenter(c.width, c.height), c.center);
    }
}
