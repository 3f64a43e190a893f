#include <vlr/style/conversion/constant.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style::conversion;

TEST(ConvertColor, ReadsCSSColourStrings) {
    struct Case {
        std::string json;
        std::optional<Color> expected;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"("red")", Color(1, 0, 0, 1), ""},
        {R"("#00ff00")", Color(0, 1, 0, 1), ""},
        // Colours are kept premultiplied.
        {R"j("rgba(0, 0, 255, 0.5)")j", Color(0, 0, 0.5f, 0.5f), ""},
        {R"("not a colour")", std::nullopt, "value must be a valid color"},
        {R"("")", std::nullopt, "value must be a valid color"},
        {"1", std::nullopt, "value must be a string"},
        {"[1, 0, 0, 1]", std::nullopt, "value must be a string"},
        {"null", std::nullopt, "value must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        rapidjson::Document document;
        document.Parse(c.json.c_str());
        ASSERT_FALSE(document.HasParseError());
        // A success leaves an earlier message alone; a failure replaces it.
        ConversionError error{"earlier"};
        EXPECT_EQ(convert<Color>(GenericValue(document), error), c.expected);
        EXPECT_EQ(error.message, c.expected ? "earlier" : c.message);
    }
}
