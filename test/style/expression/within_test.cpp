/*
 * Checks the 'within' expression from parsing through evaluation to serialisation. The parse tests
 * cover the messages for wrong arguments and which GeoJSON yields a polygon. The evaluation tests
 * hand a stub feature and a canonical tile to the parsed expression through an EvaluationContext,
 * with positions turned into tile points by the helpers of the within namespace. The last tests
 * write an expression back to JSON text, parse it again and compare, and check which C++ types
 * plain JSON values become.
 */
#include "operator_test_support.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/within.hpp>
#include <vlr/style/expression/within_geometry.hpp>
#include <vlr/util/tile_id.hpp>

#include <support/test_support.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vlr::CanonicalTileID;
using vlr::Color;
using vlr::FeatureType;
using vlr::GeometryCollection;
using vlr::GeometryCoordinate;
using vlr::GeometryCoordinates;
using vlr::Point;
using vlr::PropertyMap;
namespace style = vlr::style;
using namespace vlr::style::expression;
using vlr::test::parseExpression;

namespace {

const char* const polygonMessage =
    "'within' expression requires valid geojson source that contains polygon geometry type.";

// Reaches 40 degrees to each side of 0,0 and has a hole of 10 degrees to each side, so 20,20 is
// inside while 0,0 is not.
const char* const square = R"({"type": "Polygon", "coordinates": [[[-40, -40], [40, -40], [40, 40], [-40, 40],
    [-40, -40]], [[-10, -10], [10, -10], [10, 10], [-10, 10], [-10, -10]]]})";

// Tile points of the zoom-0 tile.
GeometryCoordinates tilePoints(std::initializer_list<Point<double>> positions) {
    GeometryCoordinates points;
    for (const auto& p : positions) {
        const auto world = within::project(p, within::worldSize(0));
        // The cast drops the fraction and is defined only for results that fit 16 bits, so
        // positions must project into that range.
        points.emplace_back(static_cast<std::int16_t>(world.x), static_cast<std::int16_t>(world.y));
    }
    return points;
}

} // namespace

TEST(Within, ParseErrors) {
    // The empty collection is paired with an empty message: it holds no feature that could be
    // refused.
    const vlr::test::ParseErrorCase cases[] = {
        {R"(["within"])", "'within' expression requires exactly one argument, but found 0 instead."},
        {R"(["within", {}, {}])", "'within' expression requires exactly one argument, but found 2 instead."},
        {R"(["within", 5])", polygonMessage},
        {R"(["within", {"type": "Point", "coordinates": [0, 0]}])", polygonMessage},
        {R"(["within", {"type": "Feature", "properties": {}, "geometry": {"type": "LineString",
          "coordinates": [[0, 0], [1, 1]]}}])",
         polygonMessage},
        {R"(["within", {"type": "FeatureCollection", "features": []}])", ""},
    };
    vlr::test::expectParseErrors(cases);
    // The reader's own message comes first.
    const auto invalid =
        parseExpression(R"(["within", {"type": "Polygon", "coordinates": [[[0, 0], [1, 1]]]}])");
    EXPECT_FALSE(invalid.expression);
    EXPECT_NE(invalid.errors.find(std::string("\n") + polygonMessage), std::string::npos) << invalid.errors;
    // The newline and the polygon message alone would give exactly this size, so anything larger
    // shows that other text is there too.
    EXPECT_GT(invalid.errors.size(), std::string(polygonMessage).size() + 1);
}

TEST(Within, AcceptsPolygonalGeoJSON) {
    const std::string accepted[] = {
        std::string(R"(["within", )") + square + "]",
        R"(["within", {"type": "MultiPolygon", "coordinates": [[[[0, 0], [1, 0], [1, 1], [0, 0]]]]}])",
        std::string(R"(["within", {"type": "Feature", "properties": {}, "geometry": )") + square + "}]",
    };
    for (const auto& json : accepted) {
        const auto parsed = parseExpression(json);
        EXPECT_TRUE(parsed.expression) << json << ": " << parsed.errors;
        EXPECT_EQ(parsed.errors, "") << json;
    }
    // A collection takes its first polygon, but a refused feature before it
    // leaves a message that fails a typed parse.
    const std::string collection = std::string(R"(["within", {"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {}, "geometry": {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}},
        {"type": "Feature", "properties": {}, "geometry": )") +
                                   square + "}]}]";
    rapidjson::Document document;
    document.Parse(collection.c_str());
    ExpressionParser untyped;
    // Calls the parser directly to see both outcomes at once: the LineString is refused and leaves
    // its message, then the square after it is taken and an expression is returned.
    auto result = Within::parse(style::conversion::GenericValue(document), untyped);
    ASSERT_TRUE(result);
    EXPECT_EQ(untyped.errorText(), polygonMessage);
    // The same text with an expected type fails, because the message left behind counts although a
    // polygon was found.
    const auto typed = parseExpression(collection, type::Boolean);
    EXPECT_FALSE(typed.expression);
    EXPECT_EQ(typed.errors, polygonMessage);
}

TEST(Within, RefusesNonFiniteCoordinates) {
    rapidjson::Document document;
    // Starts from valid numbers and is changed in place below, since JSON has no way to write
    // infinity or NaN.
    document.Parse(
        R"(["within", {"type": "Polygon", "coordinates": [[[0, -90], [10, 0], [0, 10], [0, -90]]]}])");
    ASSERT_FALSE(document.HasParseError());
    ExpressionParser parser;
    // Poles are fine: they are clamped to the Mercator limit.
    EXPECT_TRUE(Within::parse(style::conversion::GenericValue(document), parser));
    for (const double bad :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // Element 1 of the expression is the polygon; ring 0, position 1, number 1 is the latitude
        // of [10, 0]. In the second round NaN overwrites the infinity.
        document[1]["coordinates"][0][1][1].SetDouble(bad);
        // A new parser for each value, so that a message found below belongs to this value and not
        // to the round before.
        ExpressionParser refusing;
        EXPECT_FALSE(Within::parse(style::conversion::GenericValue(document), refusing)) << bad;
        EXPECT_NE(refusing.errorText().find(polygonMessage), std::string::npos) << refusing.errorText();
    }
}

TEST(Within, Evaluation) {
    auto within = parseExpression(std::string(R"(["within", )") + square + "]").expression;
    ASSERT_TRUE(within);
    const CanonicalTileID tile(0, 0, 0);
    struct Case {
        const char* name;
        FeatureType type;
        GeometryCollection geometries;
        bool within;
    };
    // All points of a feature must be inside, and a vertex counts as outside. The line from 20,0
    // to -20,0 has both ends in the square but crosses the hole between 10 and -10; the line to
    // 50,20 passes the edge at 40. The polygon lies wholly inside and still gives false because of
    // its type.
    const Case cases[] = {
        {"point inside", FeatureType::Point, {tilePoints({{20, 20}})}, true},
        {"points inside", FeatureType::Point, {tilePoints({{20, 20}, {-30, 15}})}, true},
        {"point in the hole", FeatureType::Point, {tilePoints({{0, 0}})}, false},
        {"point on a vertex", FeatureType::Point, {tilePoints({{40, 40}})}, false},
        {"point outside", FeatureType::Point, {tilePoints({{50, 0}})}, false},
        {"no point list", FeatureType::Point, {}, false},
        {"line inside", FeatureType::LineString, {tilePoints({{20, 20}, {30, 30}})}, true},
        {"line over the hole", FeatureType::LineString, {tilePoints({{20, 0}, {-20, 0}})}, false},
        {"line leaving", FeatureType::LineString, {tilePoints({{20, 20}, {50, 20}})}, false},
        {"polygon", FeatureType::Polygon, {tilePoints({{20, 20}, {30, 30}, {20, 30}, {20, 20}})}, false},
    };
    for (const auto& c : cases) {
        vlr::test::StubFeature feature;
        feature.type = c.type;
        feature.geometries = c.geometries;
        EvaluationContext context;
        // The context holds plain pointers, so the feature and the tile must live until evaluate
        // has returned.
        context.feature = &feature;
        context.canonical = &tile;
        const auto result = within->evaluate(context);
        // False is a successful result too, so the evaluation must hold a value before that value
        // is compared.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, Value(c.within)) << c.name;
        // Without a tile nothing is within.
        context.canonical = nullptr;
        EXPECT_EQ(*within->evaluate(context), Value(false)) << c.name;
    }
    // An empty context has neither feature nor tile and must still give false instead of an error.
    EXPECT_EQ(*within->evaluate({}), Value(false));
}

TEST(Within, PolygonsReachingThePoles) {
    // Projected without a clamp, latitude -90 would be infinite and 90 beyond
    // it NaN, before their conversion to integers.
    auto within =
        parseExpression(R"(["within", {"type": "Polygon", "coordinates": [[[0, -90], [20, -90], [20, 90],
        [0, 90], [0, -90]]]}])")
            .expression;
    ASSERT_TRUE(within);
    const CanonicalTileID tile(0, 0, 0);
    struct Case {
        Point<double> position;
        bool within;
    };
    // The polygon spans longitudes 0 to 20 from pole to pole, so 10,-80 and 10,80 are inside, and
    // 30,0 is outside by its longitude alone.
    const Case cases[] = {{{10, -80}, true}, {{10, 80}, true}, {{10, 0}, true}, {{30, 0}, false}};
    for (const auto& c : cases) {
        vlr::test::StubFeature feature;
        feature.geometries = {tilePoints({c.position})};
        EvaluationContext context;
        context.feature = &feature;
        context.canonical = &tile;
        EXPECT_EQ(*within->evaluate(context), Value(c.within)) << c.position.y;
    }
}

TEST(Within, WarnsAboutPolygonFeatures) {
    auto within = parseExpression(std::string(R"(["within", )") + square + "]").expression;
    ASSERT_TRUE(within);
    vlr::test::StubFeature feature;
    feature.type = FeatureType::Polygon;
    const CanonicalTileID tile(0, 0, 0);
    EvaluationContext context;
    context.feature = &feature;
    context.canonical = &tile;
    // Has to exist before the evaluation, or the warning would be logged with nothing there to
    // record it.
    vlr::test::LogCapture log;
    EXPECT_EQ(*within->evaluate(context), Value(false));
    // Waits for the text instead of looking once, so the test also holds if the message arrives
    // after evaluate has returned.
    EXPECT_TRUE(vlr::test::waitFor([&] {
        return log.contains("within expression currently only support Point/LineString geometry type.");
    }));
}

TEST(Within, Serialisation) {
    auto within = parseExpression(
                      R"(["within", {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0]]]}])")
                      .expression;
    ASSERT_TRUE(within);
    // The coordinates come back as doubles although the source text writes them as integers.
    EXPECT_EQ(
        within->serialize(),
        vlr::Value(std::vector<vlr::Value>{
            std::string("within"),
            PropertyMap{{"type", std::string("Polygon")},
                        {"coordinates",
                         std::vector<vlr::Value>{std::vector<vlr::Value>{
                             std::vector<vlr::Value>{0.0, 0.0}, std::vector<vlr::Value>{1.0, 0.0},
                             std::vector<vlr::Value>{1.0, 1.0}, std::vector<vlr::Value>{0.0, 0.0}}}}}}));
    // The round trip goes through text, so it also covers the conversion from a feature value to
    // JSON.
    const std::string text = stringifyJSON(fromFeatureValue(within->serialize()));
    auto again = parseExpression(text).expression;
    ASSERT_TRUE(again) << text;
    // Both sides are dereferenced to compare the expressions by content; the two pointers differ
    // in any case.
    EXPECT_TRUE(*again == *within);
    auto other = parseExpression(std::string(R"(["within", )") + square + "]").expression;
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other == *within);
    EXPECT_EQ(within->possibleOutputs(), (std::vector<std::optional<Value>>{Value(true), Value(false)}));
    EXPECT_TRUE(within->has(Dependency::Feature));
}

TEST(Within, JsonToValue) {
    rapidjson::Document document;
    document.Parse(R"({"a": null, "b": true, "c": -3, "d": 18446744073709551615, "e": 1.5, "f": "x",
                       "g": [1, "y"], "h": {"i": false}})");
    ASSERT_FALSE(document.HasParseError());
    // Integers become signed 64-bit values where they fit, so -3 and 1 are both int64.
    // 18446744073709551615 is the largest unsigned 64-bit number, too large for int64, and so
    // becomes uint64.
    EXPECT_EQ(jsonToValue(document),
              vlr::Value(PropertyMap{{"a", vlr::NullValue{}},
                                     {"b", true},
                                     {"c", std::int64_t(-3)},
                                     {"d", std::uint64_t(18446744073709551615u)},
                                     {"e", 1.5},
                                     {"f", std::string("x")},
                                     {"g", std::vector<vlr::Value>{std::int64_t(1), std::string("y")}},
                                     {"h", PropertyMap{{"i", false}}}}));
}
