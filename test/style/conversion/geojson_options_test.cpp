/*
 * Converts JSON texts to GeoJSONOptions and checks the refusals with their messages, the defaults,
 * the clamping of numbers and the expressions built for clusterProperties. All tests go through
 * one helper, which parses the text, wraps the document in a GenericValue and hands back both the
 * options and the error message. The expressions are compared in serialized form, which shows what
 * the converter added to the input.
 */
#include <vlr/style/conversion/geojson_options.hpp>

#include <vlr/style/expression/expression.hpp>

#include "conversion_test_util.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;

namespace {

// The document dies when this returns, so the options handed back must not depend on it. The
// message is overwritten on success as well, which lets a test reuse one string for several
// conversions.
std::optional<GeoJSONOptions> convertText(const char* json, std::string& message) {
    const auto document = vlr::test::parseJSON(json);
    ConversionError error;
    auto result = convert<GeoJSONOptions>(GenericValue(document), error);
    message = error.message;
    return result;
}

TEST(GeoJSONOptionsConversion, Refusals) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Types are not coerced: "1" is no number and 1 is no boolean. Reading order is the
    // converter's, not the text's: lineMetrics is written before maxzoom, yet maxzoom is reported.
    // In the last row "a" is too short, "b" is valid and "c" has 5 as its operator, so the message
    // of "c" replaces that of "a".
    const Case cases[] = {
        {R"({"minzoom": "1"})", "GeoJSON source minzoom value must be a number"},
        {R"({"maxzoom": true})", "GeoJSON source maxzoom value must be a number"},
        {R"({"buffer": "x"})", "GeoJSON source buffer value must be a number"},
        {R"({"tolerance": []})", "GeoJSON source tolerance value must be a number"},
        {R"({"cluster": 1})", "GeoJSON source cluster value must be a boolean"},
        {R"({"clusterMaxZoom": "1"})", "GeoJSON source clusterMaxZoom value must be a number"},
        {R"({"clusterRadius": {}})", "GeoJSON source clusterRadius value must be a number"},
        {R"({"clusterMinPoints": "2"})", "GeoJSON source clusterMinPoints value must be a number"},
        {R"({"lineMetrics": "yes"})", "GeoJSON source lineMetrics value must be a boolean"},
        {R"({"clusterProperties": []})", "GeoJSON source clusterProperties value must be an object"},
        // The first failing member in reading order is the one reported.
        {R"({"lineMetrics": 1, "maxzoom": "x"})", "GeoJSON source maxzoom value must be a number"},
        {R"({"clusterProperties": {"a": ["+"]}})",
         "GeoJSON source clusterProperties member must be an array with length of 2"},
        {R"({"clusterProperties": {"a": 5}})",
         "GeoJSON source clusterProperties member must be an array with length of 2"},
        {R"({"clusterProperties": {"a": ["+", ["nonsense"]]}})",
         "Failed to convert GeoJSON source clusterProperties map expression"},
        {R"({"clusterProperties": {"a": [5, ["get", "n"]]}})",
         "GeoJSON source clusterProperties member must contain a valid operator"},
        {R"({"clusterProperties": {"a": ["nonsense", ["get", "n"]]}})",
         "Failed to convert GeoJSON source clusterProperties reduce expression"},
        {R"({"clusterProperties": {"a": [["nonsense"], ["get", "n"]]}})",
         "Failed to convert GeoJSON source clusterProperties reduce expression"},
        // Every member is visited; the last failure is the one that stays.
        {R"({"clusterProperties": {"a": ["+"], "b": ["+", ["get", "n"]], "c": [5, 1]}})",
         "GeoJSON source clusterProperties member must contain a valid operator"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(convertText(c.json, message)) << c.json;
        EXPECT_EQ(message, c.error) << c.json;
    }
}

TEST(GeoJSONOptionsConversion, ValuesAndDefaults) {
    std::string message;
    // None of these members changes an option. Even tileSize is passed over: the 256 given here
    // leaves the field at 512.
    const auto defaults = convertText(R"({"type": "geojson", "data": "u", "tileSize": 256})", message);
    ASSERT_TRUE(defaults) << message;
    const GeoJSONOptions expected;
    EXPECT_EQ(defaults->minzoom, expected.minzoom);
    // Literals, unlike the minzoom check above, so a changed default fails here instead of being
    // compared with itself.
    EXPECT_EQ(defaults->maxzoom, 18);
    EXPECT_EQ(defaults->tileSize, 512);
    EXPECT_EQ(defaults->buffer, 128);
    EXPECT_EQ(defaults->tolerance, 0.375);
    EXPECT_EQ(defaults->clusterRadius, 50);
    EXPECT_EQ(defaults->clusterMaxZoom, 17);
    EXPECT_EQ(defaults->clusterMinPoints, 2u);
    EXPECT_FALSE(defaults->cluster);
    EXPECT_FALSE(defaults->lineMetrics);
    EXPECT_TRUE(defaults->clusterProperties.empty());

    const auto full = convertText(R"({"minzoom": 2.9, "maxzoom": 12, "buffer": 64.5, "tolerance": 0.5,
        "cluster": true, "clusterMaxZoom": 10, "clusterRadius": 80, "clusterMinPoints": 5, "lineMetrics": true})",
                                  message);
    ASSERT_TRUE(full) << message;
    // The fraction is cut off, not rounded: 2.9 becomes 2, where rounding would give 3.
    EXPECT_EQ(full->minzoom, 2);
    EXPECT_EQ(full->maxzoom, 12);
    EXPECT_EQ(full->buffer, 64);
    EXPECT_EQ(full->tolerance, 0.5);
    EXPECT_TRUE(full->cluster);
    EXPECT_EQ(full->clusterMaxZoom, 10);
    EXPECT_EQ(full->clusterRadius, 80);
    EXPECT_EQ(full->clusterMinPoints, 5u);
    EXPECT_TRUE(full->lineMetrics);
}

// Values outside a field's range are clamped to it, so nothing wraps; NaN keeps the default.
TEST(GeoJSONOptionsConversion, OutOfRangeNumbersAreClamped) {
    std::string message;
    // Infinity is not standard JSON, so this text needs a parser that accepts it; the same holds
    // for NaN further down.
    const auto high =
        convertText(R"({"minzoom": 300, "maxzoom": 1e30, "buffer": 70000, "clusterRadius": 4096.5,
        "clusterMaxZoom": Infinity, "clusterMinPoints": 1e30})",
                    message);
    ASSERT_TRUE(high) << message;
    // Clamping and wrapping differ visibly here: 300 reduced to eight bits would be 44.
    EXPECT_EQ(high->minzoom, 255);
    EXPECT_EQ(high->maxzoom, 255);
    EXPECT_EQ(high->buffer, 4095);
    // 4096.5 is just above the limit of 4095 that buffer shares.
    EXPECT_EQ(high->clusterRadius, 4095);
    EXPECT_EQ(high->clusterMaxZoom, 255);
    // This is 2^64 - 2048, the largest double below 2^64. The maximum itself, 2^64 - 1, has no
    // double and would round up to 2^64, which no longer fits the integer.
    EXPECT_EQ(high->clusterMinPoints, std::numeric_limits<std::uint64_t>::max() - 2047);

    const auto low = convertText(R"({"minzoom": -1, "maxzoom": -Infinity, "buffer": -5, "clusterRadius": -1,
        "clusterMaxZoom": -3, "clusterMinPoints": -2})",
                                 message);
    ASSERT_TRUE(low) << message;
    // Negative input stops at zero, minus infinity included; converted to an unsigned type by
    // wrapping, -1 would become the largest value.
    EXPECT_EQ(low->minzoom, 0);
    EXPECT_EQ(low->maxzoom, 0);
    EXPECT_EQ(low->buffer, 0);
    EXPECT_EQ(low->clusterRadius, 0);
    EXPECT_EQ(low->clusterMaxZoom, 0);
    EXPECT_EQ(low->clusterMinPoints, 0u);

    // NaN compares false with both bounds, so a plain clamp does not catch it and it needs
    // handling of its own. The expected values are the defaults, such as 18 for maxzoom, and not a
    // limit of the range.
    const auto nan = convertText(R"({"minzoom": NaN, "maxzoom": NaN, "buffer": NaN, "clusterRadius": NaN,
        "clusterMaxZoom": NaN, "clusterMinPoints": NaN})",
                                 message);
    ASSERT_TRUE(nan) << message;
    EXPECT_EQ(nan->minzoom, 0);
    EXPECT_EQ(nan->maxzoom, 18);
    EXPECT_EQ(nan->buffer, 128);
    EXPECT_EQ(nan->clusterRadius, 50);
    EXPECT_EQ(nan->clusterMaxZoom, 17);
    EXPECT_EQ(nan->clusterMinPoints, 2u);
}

TEST(GeoJSONOptionsConversion, ClusterProperties) {
    std::string message;
    // The two forms of a property: an operator name, from which the reduce expression is built, or
    // a complete reduce expression, as in "max". The second "sum" tests duplicates, and the
    // escaped name reads as q"uo\te once parsed.
    const auto options = convertText(R"({"clusterProperties": {
        "sum": ["+", ["get", "n"]],
        "max": [["max", ["accumulated"], ["get", "max"]], ["get", "m"]],
        "q\"uo\\te": ["+", 1],
        "sum": ["*", ["get", "other"]]}})",
                                     message);
    ASSERT_TRUE(options) << message;
    const auto& properties = options->clusterProperties;
    // Four members give three properties: the first "sum" is kept and the one with "*" is dropped,
    // as the "+" below confirms.
    ASSERT_EQ(properties.size(), 3u);
    // The parser's own number assertions are written back around the operands.
    const auto& sum = properties.at("sum");
    // The first of the pair is the map expression, taken over as written; the second is the reduce
    // expression.
    EXPECT_EQ(vlr::test::serialized(*sum.first), R"(["get","n"])");
    // Built from the bare "+": the operator is applied to the accumulated value and to the
    // property read under its own name, "sum", not under the "n" of the map expression.
    EXPECT_EQ(vlr::test::serialized(*sum.second),
              R"(["+",["number",["accumulated"]],["number",["get","sum"]]])");
    const auto& max = properties.at("max");
    EXPECT_EQ(vlr::test::serialized(*max.second),
              R"(["max",["number",["accumulated"]],["number",["get","max"]]])");
    // A name with a quote and a backslash stays one string of the reduce expression.
    const auto& quoted = properties.at("q\"uo\\te");
    // The lookup name is the decoded one and the output is escaped again. Pasted unescaped into
    // JSON text, the quote would end the string early and break the expression.
    EXPECT_EQ(vlr::test::serialized(*quoted.second),
              R"(["+",["number",["accumulated"]],["number",["get","q\"uo\\te"]]])");
}

} // namespace
