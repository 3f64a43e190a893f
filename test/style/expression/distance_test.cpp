/*
 * Exercises the `distance` expression from its JSON form to the number it yields for a feature.
 * Parsing checks the GeoJSON argument and either accepts it or reports one of the fixed messages
 * below. Evaluation needs a feature and the tile it belongs to, because feature geometry is held
 * in tile units and must be turned back into longitude and latitude before measuring. The tests
 * therefore go the other way first, projecting known positions into tiles, and compare the result
 * with a `DistanceRuler` or a known degree length.
 */
#include "operator_test_support.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/distance.hpp>
#include <vlr/style/expression/distance_algorithms.hpp>
#include <vlr/util/tile_id.hpp>

#include <support/test_support.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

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

constexpr double metresPerDegree = 111319.49079327357;

// Parse error for an argument that cannot be read as GeoJSON, such as a plain string, and also for
// coordinates that are not finite.
const char* const argumentMessage =
    R"('distance' expression needs to be an array with format ["distance", GeoJSONObj].)";
// Parse error for an argument that is readable GeoJSON but contains a geometry collection,
// directly or inside a feature.
const char* const typeMessage = "'distance' expression requires valid geojson object with valid geometry "
                                "type: Point, LineString or Polygon.";
// Evaluation error, used when the argument was fine but the feature's own geometry cannot be
// measured.
const char* const invalidGeometry =
    "distance expression currently only evaluates valid Point/LineString/Polygon geometries.";

// The tile point of a position in tile z/x/y, rounded as tile data would be.
GeometryCoordinate tilePoint(Point<double> position, const CanonicalTileID& tile) {
    // Width of the whole world in tile units at this zoom: 8192 at zoom 0, doubling with each
    // level.
    const double size = std::ldexp(8192.0, tile.z);
    // Longitude maps linearly onto the world, and subtracting the tile's origin leaves a position
    // within the tile. For longitude 0 in tile 8192 at zoom 14 both terms are 67108864, so x is 0.
    const double x = (position.x + 180) / 360 * size - double(tile.x) * 8192;
    const double lat = position.y * std::numbers::pi / 180;
    // Web Mercator projection, with y growing southwards. At latitude 0 the logarithm is 0 and y
    // falls on the middle of the world; towards the poles it grows without limit, so positions
    // must stay within the latitudes that tiles cover.
    const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * size -
                     double(tile.y) * 8192;
    // The tile must contain the position. Coordinates then lie between 0 and 8192 and fit in 16
    // bits, whereas a distant tile would give offsets too large for the cast.
    return {static_cast<std::int16_t>(std::lround(x)), static_cast<std::int16_t>(std::lround(y))};
}

std::string pointGeoJSON(double lon, double lat) {
    return R"({"type": "Point", "coordinates": [)" + std::to_string(lon) + ", " + std::to_string(lat) + "]}";
}

} // namespace

TEST(Distance, ParseErrors) {
    const vlr::test::ParseErrorCase cases[] = {
        {R"(["distance"])", "'distance' expression requires one argument, but found 0 instead."},
        {R"(["distance", "x"])", argumentMessage},
        {R"(["distance", {"type": "GeometryCollection", "geometries": []}])", typeMessage},
        {R"(["distance", {"type": "FeatureCollection", "features": []}])", ""},
    };
    vlr::test::expectParseErrors(cases);
    const std::string accepted[] = {
        R"(["distance", {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0]]]}])",
        R"(["distance", {"type": "MultiLineString", "coordinates": [[[0, 0], [1, 0]]]}])",
        R"(["distance", {"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [1, 2]}}])",
    };
    for (const auto& json : accepted) {
        const auto parsed = parseExpression(json);
        EXPECT_TRUE(parsed.expression) << json << ": " << parsed.errors;
    }
    // The second feature is a valid point, yet the collection is still reported, so one
    // unsupported geometry is not skipped in favour of the usable ones.
    const std::string collection = R"(["distance", {"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {}, "geometry": {"type": "GeometryCollection", "geometries": []}},
        {"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [1, 2]}}]}])";
    rapidjson::Document document;
    document.Parse(collection.c_str());
    ExpressionParser untyped;
    // The call returns a result that tests true although the parser has recorded an error. Success
    // must therefore be judged by the error text as well; going through `parseExpression` with an
    // expected type gives no expression and the same message.
    EXPECT_TRUE(Distance::parse(style::conversion::GenericValue(document), untyped));
    EXPECT_EQ(untyped.errorText(), typeMessage);
    const auto typed = parseExpression(collection, type::Number);
    EXPECT_FALSE(typed.expression);
    EXPECT_EQ(typed.errors, typeMessage);
}

TEST(Distance, PointFeatures) {
    struct Case {
        const char* name;
        Point<double> feature;
        std::uint8_t zoom;
        std::string argument;
        double expected;
        double tolerance; // relative, for the rounding of tile coordinates
    };
    // Rulers are built at the feature's latitude, so a degree of longitude is expected to shrink
    // from the equator to 45 and 60 degrees. The antimeridian case uses zoom 10, where a tile unit
    // is sixteen times larger than at zoom 14, and gets a wider tolerance for it.
    const Case cases[] = {
        {"one degree at the equator", {0, 0}, 14, pointGeoJSON(1, 0), metresPerDegree, 1e-4},
        {"at latitude 45", {0, 45}, 14, pointGeoJSON(1, 45), DistanceRuler(45).kx, 1e-4},
        {"at latitude 60", {0, 60}, 14, pointGeoJSON(1, 60), DistanceRuler(60).kx, 1e-4},
        {"across the antimeridian", {179.5, 10}, 10, pointGeoJSON(-179.5, 10), DistanceRuler(10).kx, 1e-3},
        {"at the argument point", {0, 0}, 14, pointGeoJSON(0, 0), 0, 0},
        {"inside a polygon",
         {0.5, 0.5},
         14,
         R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]]})",
         0,
         0},
        {"on its boundary",
         {0, 0.5},
         14,
         R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]]})",
         0,
         0},
        {"to a line",
         {0, 1},
         14,
         R"({"type": "LineString", "coordinates": [[-1, 0], [1, 0]]})",
         DistanceRuler(1).ky,
         1e-4},
    };
    for (const auto& c : cases) {
        auto distance = parseExpression(R"(["distance", )" + c.argument + "]").expression;
        ASSERT_TRUE(distance) << c.name;
        // Number of tiles along one side of the world at this zoom. The two formulas that follow
        // are those of `tilePoint`, scaled to tiles instead of tile units.
        const std::uint32_t n = 1u << c.zoom;
        const double x = (c.feature.x + 180) / 360 * n;
        const double lat = c.feature.y * std::numbers::pi / 180;
        const double y = (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * n;
        // Conversion to an integer drops the fraction and so selects the containing tile:
        // longitude 179.5 at zoom 10 gives 1022.58, hence column 1022. The minimum keeps a
        // position on the far edge, longitude 180, in the last column instead of one past it.
        const CanonicalTileID tile(c.zoom, std::min(n - 1, std::uint32_t(x)),
                                   std::min(n - 1, std::uint32_t(y)));
        vlr::test::StubFeature feature;
        feature.type = FeatureType::Point;
        feature.geometries = {{tilePoint(c.feature, tile)}};
        // The context holds plain pointers to the feature and the tile, so both have to outlive
        // the evaluation.
        EvaluationContext context;
        context.feature = &feature;
        context.canonical = &tile;
        const auto result = distance->evaluate(context);
        ASSERT_TRUE(result && result->is<double>()) << c.name << ": " << vlr::test::describe(result);
        // A ratio to zero is meaningless, so these cases use an absolute limit of one metre. At
        // zoom 14 a tile unit near the equator is 360 / (16384 * 8192) degrees, about 0.3 metres,
        // which leaves room for rounding.
        if (c.expected == 0) {
            EXPECT_NEAR(result->get<double>(), 0, 1) << c.name; // within a tile unit
        } else {
            EXPECT_NEAR(result->get<double>() / c.expected, 1, c.tolerance)
                << c.name << ": " << result->get<double>();
        }
    }
}

TEST(Distance, LineAndPolygonFeatures) {
    auto distance = parseExpression(R"(["distance", {"type": "Point", "coordinates": [0, 0]}])").expression;
    ASSERT_TRUE(distance);
    const CanonicalTileID tile(0, 0, 0);
    // At zoom 0 the tile centre is (0, 0) and 8192 units span 360 degrees.
    const std::int16_t c = 4096;
    struct Case {
        const char* name;
        FeatureType type;
        GeometryCollection geometries;
        bool zero;
    };
    // In "several lines" the first line misses the point by 50 units and the second runs through
    // it, so the 0 shows that the minimum over all lines is taken. The two polygons differ in the
    // same way: one contains the point, the other starts 50 units east of it.
    const Case cases[] = {
        {"line through the point", FeatureType::LineString, {{{c - 100, c}, {c + 100, c}}}, true},
        {"line beside it", FeatureType::LineString, {{{c - 100, c + 100}, {c + 100, c + 100}}}, false},
        {"polygon around it",
         FeatureType::Polygon,
         {{{c - 100, c - 100},
           {c + 100, c - 100},
           {c + 100, c + 100},
           {c - 100, c + 100},
           {c - 100, c - 100}}},
         true},
        {"polygon beside it",
         FeatureType::Polygon,
         {{{c + 50, c - 100}, {c + 100, c - 100}, {c + 100, c + 100}, {c + 50, c + 100}, {c + 50, c - 100}}},
         false},
        {"several lines",
         FeatureType::LineString,
         {{{c + 50, c}, {c + 60, c}}, {{c - 10, c}, {c + 10, c}}},
         true},
    };
    for (const auto& k : cases) {
        vlr::test::StubFeature feature;
        feature.type = k.type;
        feature.geometries = k.geometries;
        EvaluationContext context;
        context.feature = &feature;
        context.canonical = &tile;
        const auto result = distance->evaluate(context);
        ASSERT_TRUE(result && result->is<double>()) << k.name << ": " << vlr::test::describe(result);
        if (k.zero) {
            EXPECT_EQ(result->get<double>(), 0) << k.name;
        } else {
            // One unit here is about 0.044 degrees, or nearly 5 km, so 50 units are some 245 km.
            // The limit of 1000 metres only separates a real gap from a 0.
            EXPECT_GT(result->get<double>(), 1000) << k.name;
        }
    }
}

TEST(Distance, EvaluationErrors) {
    auto distance = parseExpression(R"(["distance", {"type": "Point", "coordinates": [0, 0]}])").expression;
    ASSERT_TRUE(distance);
    const CanonicalTileID tile(0, 0, 0);
    // Either pointer may be null, which lets one helper cover missing inputs as well as bad
    // geometry. The result is compared as text, with failures shown as "error: " and the message.
    const auto evaluate = [&](vlr::test::StubFeature* feature, const CanonicalTileID* canonical) {
        EvaluationContext context;
        context.feature = feature;
        context.canonical = canonical;
        return vlr::test::describe(distance->evaluate(context));
    };
    // Has a point but no usable type, so what is refused is the type and not the lack of
    // coordinates.
    vlr::test::StubFeature unknown;
    unknown.type = FeatureType::Unknown;
    unknown.geometries = {{{1, 1}}};
    vlr::test::StubFeature noPoints;
    noPoints.type = FeatureType::Point;
    vlr::test::StubFeature shortLine;
    shortLine.type = FeatureType::LineString;
    shortLine.geometries = {{{1, 1}}};
    const std::string missing = "error: distance expression requirs valid feature and canonical information.";
    EXPECT_EQ(evaluate(nullptr, &tile), missing);
    // This feature would also fail for its type. Getting the message about missing information
    // shows that the presence of the tile is checked before the geometry is looked at.
    EXPECT_EQ(evaluate(&unknown, nullptr), missing);
    EXPECT_EQ(evaluate(&unknown, &tile), std::string("error: ") + invalidGeometry);
    // Declared ahead of the two calls whose warnings it has to catch. The error returned is the
    // same general one for both features; the log tells which rule was broken. A point feature is
    // reported as a MultiPoint, even with no points at all.
    vlr::test::LogCapture log;
    EXPECT_EQ(evaluate(&noPoints, &tile), std::string("error: ") + invalidGeometry);
    EXPECT_TRUE(log.contains("Invalid MultiPoint with empty geometry points"));
    EXPECT_EQ(evaluate(&shortLine, &tile), std::string("error: ") + invalidGeometry);
    EXPECT_TRUE(log.contains("Invalid LineString with fewer than 2 geometry points"));
}

TEST(Distance, RefusesNonFiniteCoordinates) {
    rapidjson::Document document;
    document.Parse(R"(["distance", {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}])");
    ASSERT_FALSE(document.HasParseError());
    for (const double bad :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // JSON text has no notation for infinity or NaN, so a valid document is parsed first and
        // the longitude of the second position is overwritten in place.
        document[1]["coordinates"][1][0].SetDouble(bad);
        // A fresh parser for each value keeps the errors of the first round out of the second.
        ExpressionParser parser;
        EXPECT_FALSE(Distance::parse(style::conversion::GenericValue(document), parser)) << bad;
        const std::string errors = parser.errorText();
        // Compares what follows the first line break. Without a line break `find` returns `npos`,
        // adding 1 wraps to 0, and the whole text is compared.
        EXPECT_EQ(errors.substr(errors.find('\n') + 1), argumentMessage) << errors;
    }
}

TEST(Distance, ExpressionProperties) {
    auto distance =
        parseExpression(R"(["distance", {"type": "LineString", "coordinates": [[0, 0], [1, 2]]}])")
            .expression;
    ASSERT_TRUE(distance);
    // A single empty entry means that the possible results cannot be listed in advance, as they
    // depend on the feature.
    EXPECT_EQ(distance->possibleOutputs(), (std::vector<std::optional<Value>>{std::nullopt}));
    // Without this dependency the expression could be taken for a constant and evaluated without a
    // feature, which ends in an error.
    EXPECT_TRUE(distance->has(Dependency::Feature));
    EXPECT_EQ(distance->operatorName(), "distance");
    // Serializes, checks the first 12 characters, which are the operator name with its bracket,
    // quotes and comma, and parses the text again. The copy must equal the original, so the
    // geometry has to survive the round trip.
    const std::string text = stringifyJSON(fromFeatureValue(distance->serialize()));
    EXPECT_EQ(text.substr(0, 12), R"(["distance",)");
    auto again = parseExpression(text).expression;
    ASSERT_TRUE(again) << text;
    EXPECT_TRUE(*again == *distance);
    auto within = parseExpression(
                      R"(["within", {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0]]]}])")
                      .expression;
    ASSERT_TRUE(within);
    // `within` also carries a GeoJSON geometry, but equality must tell the two kinds of expression
    // apart before comparing contents.
    EXPECT_FALSE(*distance == *within);
}
