/*
 * Converts tile set JSON and checks the refusal messages, the defaults and the values that are
 * adjusted instead of refused. The tests go through convertText, which returns the optional tile
 * set and hands the converter's error text back through its second parameter.
 */
#include <vlr/style/conversion/tileset.hpp>

#include "conversion_test_util.hpp"

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style::conversion;

namespace {

std::optional<Tileset> convertText(const char* json, std::string& message) {
    const auto document = vlr::test::parseJSON(json);
    ConversionError error;
    auto result = convert<Tileset>(GenericValue(document), error);
    // Copied on success as well, so a failing ASSERT_TRUE in a caller has a message to print.
    message = error.message;
    return result;
}

TEST(TilesetConversion, Refusals) {
    struct Case {
        const char* json;
        const char* error;
    };
    // An empty tiles list is accepted, which lets the later rows reach the check they aim at. The
    // last two rows each break one rule: [0, 10, 1, 5] has its bottom, 10, above its top, 5, and
    // [10, 0, 5, 1] has its left, 10, beyond its right, 5.
    const Case cases[] = {
        {R"({})", "source must have tiles"},
        {R"({"tiles": "a"})", "source tiles must be an array"},
        {R"({"tiles": ["a", 1]})", "source tiles member must be a string"},
        {R"({"tiles": [], "minzoom": -1})", "invalid minzoom"},
        {R"({"tiles": [], "maxzoom": 256})", "invalid maxzoom"},
        {R"({"tiles": [], "maxzoom": "1"})", "invalid maxzoom"},
        {R"({"tiles": [], "attribution": 1})", "source attribution must be a string"},
        {R"({"tiles": [], "bounds": [1, 2, 3]})",
         "bounds must be an array with left, bottom, top, and right values"},
        {R"({"tiles": [], "bounds": [1, 2, "3", 4]})",
         "bounds array must contain numeric longitude and latitude values"},
        {R"({"tiles": [], "bounds": [0, 10, 1, 5]})",
         "bounds bottom latitude must be less than or equal to top latitude"},
        {R"({"tiles": [], "bounds": [10, 0, 5, 1]})",
         "bounds left longitude must be less than or equal to right longitude"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(convertText(c.json, message)) << c.json;
        EXPECT_EQ(message, c.error) << c.json;
    }
}

TEST(TilesetConversion, ValuesAndDefaults) {
    std::string message;
    // Only tiles is required; the checks below pin what each absent member becomes.
    const auto defaults = convertText(R"({"tiles": ["a", "b"]})", message);
    ASSERT_TRUE(defaults) << message;
    EXPECT_EQ(defaults->tiles, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(defaults->zoomRange, (std::pair<std::uint8_t, std::uint8_t>{0, 22}));
    EXPECT_EQ(defaults->scheme, Tileset::Scheme::XYZ);
    EXPECT_EQ(defaults->encoding, Tileset::DEMEncoding::Caskel);
    EXPECT_EQ(defaults->attribution, "");
    EXPECT_FALSE(defaults->bounds);

    // Fractions are cut, so a minzoom of 3.9 becomes 3. Bounds outside the world are clamped, not
    // refused: latitudes of -100 and 100 end at -90 and 90, longitudes of -200 and 200 at -180 and
    // 180.
    const auto full = convertText(R"({"tiles": [], "scheme": "tms", "encoding": "terrarium", "minzoom": 3.9,
                                      "maxzoom": 2, "attribution": "©", "bounds": [-200, -100, 200, 100]})",
                                  message);
    ASSERT_TRUE(full) << message;
    EXPECT_EQ(full->scheme, Tileset::Scheme::TMS);
    EXPECT_EQ(full->encoding, Tileset::DEMEncoding::Terrarium);
    EXPECT_EQ(full->zoomRange, (std::pair<std::uint8_t, std::uint8_t>{3, 2}))
        << "a minimum above the maximum stays";
    EXPECT_EQ(full->attribution, "©");
    ASSERT_TRUE(full->bounds);
    EXPECT_EQ(full->bounds->south(), -90.0);
    EXPECT_EQ(full->bounds->west(), -180.0);
    EXPECT_EQ(full->bounds->north(), 90.0);
    EXPECT_EQ(full->bounds->east(), 180.0);

    // Unlike the members in the refusal table, a bad scheme or encoding is no error and gives the
    // default. Names are matched by case, so "TMS" differs from the "tms" accepted above.
    const auto odd = convertText(R"({"tiles": [], "scheme": "TMS", "encoding": 5})", message);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->scheme, Tileset::Scheme::XYZ);
    EXPECT_EQ(odd->encoding, Tileset::DEMEncoding::Caskel);
}

} // namespace
