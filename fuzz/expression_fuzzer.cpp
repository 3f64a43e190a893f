// Feeds arbitrary JSON to the expression parser and evaluates whatever parses,
// against an empty context, against one with a zoom, a feature, a feature
// state and available images, and against tile features of every geometry type
// on a canonical tile. Parsing and evaluation must never throw.

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/is_constant.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/style/expression/step.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

#include <support/stub_feature.hpp>

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vlr::style::expression;

// Turns one fuzz input into a parsed expression and runs it through a fixed set of contexts. The
// entry point takes the expected type and parse mode from the first byte, parses the remaining
// bytes as JSON and then as an expression, and stops at the first stage that fails. An expression
// that parses goes to exercise(), which evaluates it 16 times and then calls the serialization,
// comparison and analysis functions on it. The features, state, images and tiles are built once
// and shared by all inputs, so a result depends on the input bytes alone.
vlr::test::StubFeature makeFeature(vlr::FeatureType type, vlr::GeometryCollection geometries) {
    vlr::test::StubFeature feature;
    feature.type = type;
    feature.geometries = std::move(geometries);
    feature.id = std::uint64_t(42);
    // The values differ in kind on purpose: signed, unsigned and floating numbers, a multi-byte
    // string, a null, a mixed list and a nested object, so that property lookups meet both
    // matching and mismatching types.
    feature.properties = {
        {"class", std::string("motorway")},
        {"name", std::string("A\xC3\xA9")},
        {"n", 3.5},
        {"i", std::int64_t(-7)},
        {"u", std::uint64_t(9)},
        {"b", true},
        {"null", vlr::Value()},
        {"list", std::vector<vlr::Value>{1.0, std::string("x"), vlr::Value()}},
        {"object", vlr::PropertyMap{{"a", 1.0}}},
    };
    return feature;
}

// One feature of each geometry type, on a tile near the origin so that the
// geometry built-ins reach their tile-to-geography conversion.
const std::vector<vlr::test::StubFeature>& features() {
    // Built on the first call and kept for the whole process, so the pointers that exercise()
    // stores in its contexts stay valid.
    static const std::vector<vlr::test::StubFeature> all = [] {
        std::vector<vlr::test::StubFeature> list;
        list.push_back(
            makeFeature(vlr::FeatureType::Point, vlr::GeometryCollection{{{4096, 4096}}, {{-10, 9000}}}));
        list.push_back(makeFeature(vlr::FeatureType::LineString,
                                   vlr::GeometryCollection{{{0, 0}, {100, 100}, {8192, 4000}}, {{5, 5}}}));
        // The second ring winds opposite to the first and lies inside it, as a hole does; the
        // third winds like the first and lies apart, as a second polygon does.
        list.push_back(
            makeFeature(vlr::FeatureType::Polygon,
                        vlr::GeometryCollection{{{0, 0}, {8192, 0}, {8192, 8192}, {0, 8192}, {0, 0}},
                                                {{100, 100}, {100, 200}, {200, 200}, {200, 100}, {100, 100}},
                                                {{9000, 9000}, {9100, 9000}, {9000, 9100}, {9000, 9000}}}));
        list.push_back(makeFeature(vlr::FeatureType::Unknown, vlr::GeometryCollection{{{1, 2}}}));
        // A polygon without rings covers code that would assume a first ring exists.
        list.push_back(makeFeature(vlr::FeatureType::Polygon, vlr::GeometryCollection{}));
        return list;
    }();
    return all;
}

void exercise(const Expression& expression) {
    static const FeatureState state = {{"hover", true}, {"n", 2.0}};
    static const std::set<std::string> images = {"a", "pin"};
    static const vlr::CanonicalTileID tiles[] = {{0, 0, 0}, {12, 2048, 1361}};

    (void)expression.evaluate(EvaluationContext{});
    // The zooms include a negative one, a fractional one and a very high one, so curves are
    // evaluated below, between and above their stops.
    for (float zoom : {-1.0f, 0.0f, 7.5f, 14.0f, 30.0f}) {
        EvaluationContext context;
        context.zoom = zoom;
        // Index 1 is the line string; this context has no canonical tile, unlike those in the next
        // loop.
        context.feature = &features()[1];
        context.featureState = &state;
        context.availableImages = &images;
        context.colorRampParameter = 0.5;
        context.accumulated = vlr::Value(2.0);
        (void)expression.evaluate(context);
    }
    // Two tiles by five features gives ten evaluations, this time without images, a color ramp
    // parameter or an accumulated value, so expressions that read those meet their absence here.
    for (const auto& tile : tiles) {
        for (const auto& feature : features()) {
            EvaluationContext context;
            context.zoom = tile.z;
            context.feature = &feature;
            context.featureState = &state;
            context.canonical = &tile;
            (void)expression.evaluate(context);
        }
    }
    (void)expression.serialize();
    (void)expression.possibleOutputs();
    (void)(expression == expression);
    (void)isConstantExpression(expression);
    (void)searchZoomCurve(expression);
    (void)zoomCurveChecked(expression);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The type byte is read unconditionally below, so an empty input has to leave here.
    if (size < 1) {
        return 0;
    }
    // The first byte picks the expected type; the rest is the JSON text.
    static const std::optional<ValueType> expected[] = {
        std::nullopt,
        ValueType(type::Number),
        ValueType(type::String),
        ValueType(type::Boolean),
        ValueType(type::Color),
        ValueType(type::Padding),
        ValueType(type::VariableAnchorOffsetCollection),
        ValueType(type::Formatted),
        ValueType(type::Image),
        ValueType(type::Array(type::Number, 2)),
        ValueType(type::Array(type::String)),
        ValueType(type::Value),
    };
    // The remainder picks the type and the quotient's parity picks the parse mode. With 12
    // entries, a first byte of 17 gives index 5, Padding, and quotient 1, a property expression.
    // Adding or reordering entries changes what existing corpus inputs mean.
    const auto& type = expected[data[0] % std::size(expected)];
    const bool property = (data[0] / std::size(expected)) % 2 == 1;

    // The copy supplies the terminating zero that the fuzzer's buffer lacks and the parser needs.
    // A zero byte inside the input ends the JSON text early.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    rapidjson::Document document;
    // Iterative parsing keeps deeply nested input from exhausting the stack inside the JSON reader
    // itself, and the other flag lets NaN and infinities through as numbers.
    document.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag>(text.c_str());
    if (document.HasParseError()) {
        return 0;
    }
    vlr::style::conversion::GenericValue value(document);
    ExpressionParser parser(type);
    auto result = property ? parser.parsePropertyExpression(value) : parser.parse(value);
    (void)isExpressionArray(value);
    // Failed parses are the common case, so the error text is built here too before the input is
    // dropped.
    if (!result) {
        (void)parser.errorText();
        return 0;
    }
    exercise(**result);
    return 0;
}
