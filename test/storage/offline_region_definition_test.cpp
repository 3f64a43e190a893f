/*
 * Checks offline region definitions from text to tile arithmetic. Definitions are written to JSON
 * and read back as a variant holding either a box or a geometry, then turned into zoom ranges and
 * tile counts. Validation has two layers: the constructors refuse impossible zooms and ratios,
 * while validateNewRegionDefinition also refuses regions too wide or too deep to cover. An
 * infinite maximum zoom runs through the tests as an open end.
 */
#include <vlr/storage/offline_region_definition.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace vlr;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A small valid box with south 1, west 2, north 3 and east 4, so a case names only the zooms it
// varies.
TilePyramidRegionDefinition pyramid(double minZoom = 0, double maxZoom = 10) {
    return {"s", LatLngBounds::hull({1, 2}, {3, 4}), minZoom, maxZoom, 1, true};
}

// An empty result means that decoding succeeded; the decoded value itself is dropped.
std::string errorOf(const std::string& text) {
    try {
        decodeRegionDefinition(text);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(OfflineRegionDefinition, EncodesMembersInOrder) {
    EXPECT_EQ(
        encodeRegionDefinition(pyramid()),
        R"({"style_url":"s","min_zoom":0.0,"max_zoom":10.0,"pixel_ratio":1.0,"include_ideographs":true,)"
        R"("bounds":[1.0,2.0,3.0,4.0]})");
    // JSON has no number for infinity, so an open maximum zoom is written by leaving the member
    // out, and reading a text without it gives infinity back.
    const std::string open = encodeRegionDefinition(pyramid(0, inf));
    EXPECT_EQ(open.find("max_zoom"), std::string::npos);
    const auto back = std::get<TilePyramidRegionDefinition>(decodeRegionDefinition(open));
    EXPECT_EQ(back.maxZoom, inf);
    EXPECT_EQ(back, pyramid(0, inf));

    // Points are x before y, unlike the latitude-first bounds. The ratio 1.5 is exact as a float,
    // so no stray digits reach the text.
    const GeometryRegionDefinition line("s", LineString<double>{{1, 2}, {3.5, 4}}, 1, 2, 1.5f, false);
    const std::string text = encodeRegionDefinition(line);
    EXPECT_EQ(
        text,
        R"({"style_url":"s","min_zoom":1.0,"max_zoom":2.0,"pixel_ratio":1.5,"include_ideographs":false,)"
        R"("geometry":{"type":"LineString","coordinates":[[1.0,2.0],[3.5,4.0]]}})");
    EXPECT_EQ(std::get<GeometryRegionDefinition>(decodeRegionDefinition(text)), line);
}

TEST(OfflineRegionDefinition, DecodesWithDefaultsAndRefusesBadText) {
    const auto noIdeographs =
        decodeRegionDefinition(R"({"style_url":"s","min_zoom":0,"pixel_ratio":2,"bounds":[3,4,1,2]})");
    const auto& read = std::get<TilePyramidRegionDefinition>(noIdeographs);
    EXPECT_TRUE(read.includeIdeographs);
    EXPECT_EQ(read.maxZoom, inf);
    // Swapped corners give the same bounds.
    EXPECT_EQ(read.bounds, pyramid().bounds);

    struct Row {
        const char* text;
        // The exact message, or an empty string where any non-empty message will do.
        const char* error;
    };
    // A wrong shape or type is malformed: three corners, a quoted number, or a bounds string even
    // beside a usable geometry. Well-typed members with impossible values, such as minimum zoom 3
    // over maximum 2, are invalid instead.
    const Row rows[] = {
        {"not json", "Malformed offline region definition"},
        {"[]", "Malformed offline region definition"},
        {R"({"min_zoom":0,"pixel_ratio":1,"bounds":[1,2,3,4]})", "Malformed offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":1,"bounds":[1,2,3]})",
         "Malformed offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":1,"bounds":[1,2,3,"4"]})",
         "Malformed offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":1,"bounds":"x","geometry":{"type":"Point","coordinates":[0,0]}})",
         "Malformed offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":1})", "Malformed offline region definition"},
        {R"({"style_url":"s","min_zoom":"0","pixel_ratio":1,"bounds":[1,2,3,4]})",
         "Malformed offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":1,"include_ideographs":1,"bounds":[1,2,3,4]})",
         "Malformed offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"max_zoom":-1,"pixel_ratio":1,"bounds":[1,2,3,4]})",
         "Invalid offline region definition"},
        {R"({"style_url":"s","min_zoom":3,"max_zoom":2,"pixel_ratio":1,"bounds":[1,2,3,4]})",
         "Invalid offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":-1,"bounds":[1,2,3,4]})",
         "Invalid offline region definition"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":1,"bounds":[100,2,3,4]})",
         "latitude must be between -90 and 90"},
        {R"({"style_url":"s","min_zoom":0,"pixel_ratio":1,"geometry":{"type":"Nothing"}})", ""},
    };
    for (const auto& row : rows) {
        const std::string error = errorOf(row.text);
        if (*row.error) {
            EXPECT_EQ(error, row.error) << row.text;
        } else {
            EXPECT_FALSE(error.empty()) << row.text;
        }
    }
}

TEST(OfflineRegionDefinition, ConstructorsValidateTheNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double minZoom;
        double maxZoom;
        float pixelRatio;
        bool valid;
    };
    // Equal zooms, a zero ratio and an open maximum are allowed. An infinite minimum is refused
    // even under an infinite maximum, which a plain minimum > maximum test would let through, as
    // it would NaN.
    const Row rows[] = {
        {0, inf, 0, true},  {2, 2, 1, true},         {-1, 2, 1, false},  {inf, inf, 1, false},
        {nan, 2, 1, false}, {0, nan, 1, false},      {0, -1, 1, false},  {3, 2, 1, false},
        {0, 2, -1, false},  {0, 2, INFINITY, false}, {0, 2, NAN, false},
    };
    for (const auto& row : rows) {
        const auto make = [&] {
            TilePyramidRegionDefinition("s", pyramid().bounds, row.minZoom, row.maxZoom, row.pixelRatio,
                                        true);
        };
        if (row.valid) {
            EXPECT_NO_THROW(make()) << row.minZoom << " " << row.maxZoom << " " << row.pixelRatio;
        } else {
            EXPECT_THROW(make(), std::invalid_argument)
                << row.minZoom << " " << row.maxZoom << " " << row.pixelRatio;
        }
    }
}

TEST(OfflineRegionDefinition, NewDefinitionsStayWithinCoverableBounds) {
    // Gives the refusal text, or an empty string on acceptance. Other exception types escape and
    // fail the test.
    const auto check = [](const OfflineRegionDefinition& definition) {
        try {
            validateNewRegionDefinition(definition);
            return std::string();
        } catch (const std::invalid_argument& error) {
            return std::string(error.what());
        }
    };
    // The finite limit lies between 25.5 and 25.6. Infinity still passes, so an open end is not
    // treated as a number over the limit.
    EXPECT_EQ(check(pyramid(0, 25.5)), "");
    EXPECT_EQ(check(pyramid(0, inf)), "");
    EXPECT_EQ(check(pyramid(0, 25.6)), "Invalid offline region definition");
    EXPECT_EQ(check(TilePyramidRegionDefinition("s", LatLngBounds::hull({0, -360}, {1, 360}), 0, 2, 1, true)),
              "");
    EXPECT_EQ(check(TilePyramidRegionDefinition("s", LatLngBounds::hull({0, 0}, {1, 361}), 0, 2, 1, true)),
              "Invalid offline region definition");
    // The far corner is in the second member of a group whose first member is fine, so the check
    // has to look through nested geometries.
    const Polygon<double> far{{{0, 0}, {500, 0}, {0, 1}, {0, 0}}};
    EXPECT_EQ(check(GeometryRegionDefinition("s", GeometryGroup{Point<double>{0, 0}, far}, 0, 2, 1, true)),
              "Invalid offline region definition");
    EXPECT_EQ(check(GeometryRegionDefinition("s", Point<double>{-360, 0}, 0, 2, 1, true)), "");
}

TEST(OfflineRegionDefinition, CoveringZoomRange) {
    const auto half = pyramid(0.5, 2.5);
    struct Row {
        std::uint8_t type;
        std::uint16_t tileSize;
        SourceZoomRange range;
        std::pair<std::uint8_t, std::uint8_t> expected;
    };
    // At 256 pixels the zooms shift up by one, so 0.5 to 2.5 becomes 1.5 to 3.5: raster rounds to
    // 2 and 4, raster-dem down to 1 and 3. At 512 there is no shift, and video turns 2.5 into 3,
    // where rounding halves to even would give 2.
    const Row rows[] = {
        {0, 512, {0, 22}, {0, 2}}, // vector rounds down
        {1, 256, {0, 22}, {2, 4}}, // raster rounds halves away from zero
        {1, 256, {0, 3}, {2, 3}},  // clamped to the source
        {2, 256, {0, 22}, {1, 3}}, // raster-dem rounds down
        {4, 512, {0, 22}, {1, 3}}, // video rounds like raster
        {0, 512, {1, 22}, {1, 2}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(half.coveringZoomRange(row.type, row.tileSize, row.range), row.expected) << int(row.type);
    }
    // Infinity has to be clamped to the source's range before it is narrowed to 8 bits, since
    // converting it directly is undefined.
    EXPECT_EQ(pyramid(0, inf).coveringZoomRange(0, 512, {0, 255}),
              std::make_pair(std::uint8_t(0), std::uint8_t(255)));
}

TEST(OfflineRegionDefinition, TileCountStopsAtTheCoverableZoom) {
    const TilePyramidRegionDefinition world("s", LatLngBounds::hull({-80, -179}, {80, 179}), 0, inf, 1, true);
    // The count saturates no 64-bit sum and matches zooms 0 to 25.
    const std::uint64_t all = world.tileCount(0, 512, {0, 255});
    // Both ends count, so this adds 26 zooms. Zooms 26 to 255 must add nothing: a full grid at
    // zoom 32 alone is 4^32 = 2^64 tiles, one more than 64 bits can hold.
    std::uint64_t expected = 0;
    for (unsigned z = 0; z <= 25; ++z) {
        expected += util::tileCount(world.bounds, static_cast<std::uint8_t>(z));
    }
    EXPECT_EQ(all, expected);
    EXPECT_EQ(pyramid(0, 2).tileCount(0, 512, {0, 22}), util::tileCount(pyramid().bounds, 0) +
                                                            util::tileCount(pyramid().bounds, 1) +
                                                            util::tileCount(pyramid().bounds, 2));
}
