/*
 * Checks the operators that take their input from the evaluation context: zoom, ramp and cluster
 * values, feature data, feature state and the filter- family. The tests fill in only some inputs
 * of a context, evaluate JSON expressions against it and compare the resulting text. What matters
 * throughout is the difference between an input that is present but null or lacking a key, and a
 * context without that input. The latter is an error for most operators, but gives null for
 * feature-state and false for filters. Contexts point to features and state declared in the test,
 * which must outlive them.
 */
#include "operator_test_support.hpp"

#include <gtest/gtest.h>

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
using vlr::test::evaluateJSON;
using vlr::test::parseExpression;

// Each context but the last sets a single input, so a row shows which one an operator reads.
// heatmap-density and line-progress share colorRampParameter and both give 0.25 on ramp. An error
// in an operand comes out unchanged: ["+", ["zoom"], 1] reports the missing zoom.
TEST(BuiltinContext, GlobalInputs) {
    EvaluationContext zoomOnly;
    // 14.5 is exact as a float, so widening it to double adds no stray digits to the expected
    // text.
    zoomOnly.zoom = 14.5f;
    EvaluationContext ramp;
    ramp.colorRampParameter = 0.25;
    EvaluationContext cluster;
    // Stored as an unsigned integer, it must come out as the plain number 12.
    cluster.accumulated.emplace(std::uint64_t(12));
    struct Case {
        const char* json;
        // A reference, so the contexts have to be declared before the table and live as long as it
        // does.
        const EvaluationContext& context;
        const char* result;
    };
    const EvaluationContext none;
    const Case cases[] = {
        {R"(["zoom"])", zoomOnly, "14.5"},
        {R"(["line-progress"])", zoomOnly,
         "error: The 'line-progress' expression is unavailable in the current evaluation context."},
        {R"(["heatmap-density"])", ramp, "0.25"},
        {R"(["line-progress"])", ramp, "0.25"},
        {R"(["heatmap-density"])", none,
         "error: The 'heatmap-density' expression is unavailable in the current evaluation context."},
        {R"(["accumulated"])", cluster, "12"},
        {R"(["accumulated"])", none,
         "error: The 'accumulated' expression is unavailable in the current evaluation context."},
        {R"(["+", ["zoom"], 1])", none,
         "error: The 'zoom' expression is unavailable in the current evaluation context."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateJSON(c.json, c.context), c.result) << c.json;
    }
    auto zoom = parseExpression(R"(["zoom"])").expression;
    auto density = parseExpression(R"(["heatmap-density"])").expression;
    // Both pointers are dereferenced next, so the test stops here if either expression did not
    // parse.
    ASSERT_TRUE(zoom && density);
    EXPECT_TRUE(zoom->has(Dependency::Zoom));
    // heatmap-density varies with its own context input, yet it must not be reported as depending
    // on the zoom or the feature.
    EXPECT_FALSE(density->has(Dependency::Zoom));
    EXPECT_FALSE(density->has(Dependency::Feature));
}

// has asks for presence and get for the value, which matters for null: b is present, so has gives
// true and get gives null, while the absent c gives false and null. Given an object as an extra
// argument, both read from that object and work without a feature.
TEST(BuiltinContext, FeatureData) {
    vlr::test::StubFeature feature;
    feature.type = FeatureType::LineString;
    // The numbers are stored as unsigned and signed integers on purpose, one of them nested in a
    // list, so that conversion to the expression number type is covered at both levels.
    feature.properties = {{"a", std::uint64_t(1)},
                          {"b", vlr::NullValue{}},
                          {"s", std::string("abc")},
                          {"key", std::string("s")},
                          {"list", std::vector<vlr::Value>{std::int64_t(-3), true}}};
    EvaluationContext context;
    context.feature = &feature;
    // This feature has an id and the first one does not. A missing id on an existing feature is
    // null and not an error.
    vlr::test::StubFeature identified;
    identified.type = FeatureType::Polygon;
    identified.id = std::uint64_t(7);
    EvaluationContext withId;
    withId.feature = &identified;
    const EvaluationContext none;
    // has, get, id, properties and geometry-type all report a missing feature with this same text.
    const char* const noFeature = "error: Feature data is unavailable in the current evaluation context.";
    struct Case {
        const char* json;
        const EvaluationContext& context;
        const char* result;
    };
    // A computed key is evaluated first and then looked up: key holds "s", and s holds "abc". The
    // result has to be a string already: a holds 1, which is refused and not turned into "1". In
    // the concat row the key becomes "sx", which the feature lacks.
    const Case cases[] = {
        {R"(["has", "b"])", context, "true"},
        {R"(["has", "c"])", context, "false"},
        {R"(["get", "a"])", context, "1"},
        {R"(["get", "b"])", context, "null"},
        {R"(["get", "c"])", context, "null"},
        {R"(["get", "list"])", context, "[-3,true]"},
        // A key read from the feature rather than written as a constant.
        {R"(["get", ["get", "key"]])", context, R"("abc")"},
        {R"(["get", ["get", "a"]])", context,
         "error: Expected value to be of type string, but found number instead."},
        {R"(["get", ["get", "key"]])", none, noFeature},
        {R"(["has", ["get", "key"]])", context, "true"},
        {R"(["has", ["concat", ["get", "key"], "x"]])", context, "false"},
        {R"(["has", ["get", "key"]])", none, noFeature},
        {R"(["id"])", context, "null"},
        {R"(["id"])", withId, "7"},
        {R"(["geometry-type"])", context, R"("LineString")"},
        {R"(["geometry-type"])", withId, R"("Polygon")"},
        {R"(["get", "k", ["literal", {"k": 1}]])", none, "1"},
        {R"(["get", "j", ["literal", {"k": 1}]])", none, "null"},
        {R"(["has", "k", ["literal", {"k": null}]])", none, "true"},
        {R"(["get", "a"])", none, noFeature},
        {R"(["has", "a"])", none, noFeature},
        {R"(["properties"])", none, noFeature},
        {R"(["geometry-type"])", none, noFeature},
        {R"(["id"])", none, noFeature},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateJSON(c.json, c.context), c.result) << c.json;
    }
    auto properties = parseExpression(R"(["properties"])").expression;
    ASSERT_TRUE(properties);
    // Evaluated directly to compare values and not text, which shows the converted types: the
    // unsigned 1 and the signed -3 both become doubles, and the null and the list contents are
    // converted too.
    const auto result = properties->evaluate(context);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Value(ValueObject{{"a", 1.0},
                                         {"b", Null},
                                         {"s", std::string("abc")},
                                         {"key", std::string("s")},
                                         {"list", ValueArray{-3.0, true}}}));
}

// A null entry, a missing key and a context without any state all give null, so an expression
// cannot tell these apart. Unlike feature data, absent state is not an error.
TEST(BuiltinContext, FeatureState) {
    FeatureState state{{"hover", true}, {"count", std::int64_t(3)}, {"off", vlr::NullValue{}}};
    EvaluationContext context;
    context.featureState = &state;
    const EvaluationContext none;
    EXPECT_EQ(evaluateJSON(R"(["feature-state", "hover"])", context), "true");
    EXPECT_EQ(evaluateJSON(R"(["feature-state", "count"])", context), "3");
    EXPECT_EQ(evaluateJSON(R"(["feature-state", "off"])", context), "null");
    EXPECT_EQ(evaluateJSON(R"(["feature-state", "missing"])", context), "null");
    EXPECT_EQ(evaluateJSON(R"(["feature-state", "hover"])", none), "null");
    auto expression = parseExpression(R"(["feature-state", "hover"])").expression;
    ASSERT_TRUE(expression);
    // No feature is set in these contexts, yet the expression has to count as depending on the
    // feature, because state differs from one feature to the next.
    EXPECT_TRUE(expression->has(Dependency::Feature));
}

// Runs each filter against three features and against none. Mismatched types answer false instead
// of failing: with n = 5, ["filter-<", "n", "6"] does not match. A missing property is not equal
// to null, but a missing id is: ["filter-==", "missing", null] is false everywhere, while
// ["filter-id-==", null] matches plain, which has no id.
TEST(BuiltinContext, LegacyFilters) {
    vlr::test::StubFeature plain;
    plain.type = FeatureType::LineString;
    // z is negative zero and has to be found by a filter for 0, although the two differ in their
    // bits. One row looks for the text in long with its last letter cut off, so a comparison that
    // stops at the shorter length would show up.
    plain.properties = {{"a", std::uint64_t(1)},
                        {"b", vlr::NullValue{}},
                        {"n", std::int64_t(5)},
                        {"s", std::string("abc")},
                        {"flag", true},
                        {"z", -0.0},
                        {"long", std::string("a text past the short-string size")}};
    vlr::test::StubFeature identified;
    identified.type = FeatureType::Point;
    identified.id = std::uint64_t(7);
    vlr::test::StubFeature named;
    // A type value made by a cast. The rows expect none of the type filters to match it, not even
    // the one for "Unknown".
    named.type = static_cast<FeatureType>(4);
    // A string id is ordered against strings only: "way/1" is less than "x", while the numeric id
    // 7 gives false for both < and > against "x".
    named.id = std::string("way/1");
    EvaluationContext p;
    p.feature = &plain;
    EvaluationContext i;
    i.feature = &identified;
    EvaluationContext s;
    s.feature = &named;
    // Expected answers for the three features. The case without a feature needs no field, since
    // the answer is false in every row.
    struct Case {
        const char* json;
        bool onPlain;
        bool onIdentified;
        bool onNamed;
    };
    // For filter-in the first argument names the property and the rest are candidates; with no
    // candidates nothing matches. A key that is not a string, as in ["filter-in", 5, 5], matches
    // nothing either. An array candidate is compared whole: ["literal", ["abc"]] does not match s,
    // but a plain "abc" beside it does. No context here sets feature state, so ["feature-state",
    // "x"] is null and matches the null property b.
    const Case cases[] = {
        {R"(["filter-==", "a", 1])", true, false, false},
        {R"(["filter-==", "b", null])", true, false, false},
        {R"(["filter-==", "missing", null])", false, false, false},
        {R"(["filter-==", "long", "a text past the short-string size"])", true, false, false},
        {R"(["filter-==", "long", "a text past the short-string siz"])", false, false, false},
        {R"(["filter-id-==", null])", true, false, false},
        {R"(["filter-id-==", 7])", false, true, false},
        {R"(["filter-id-==", "way/1"])", false, false, true},
        {R"(["filter-type-==", "LineString"])", true, false, false},
        {R"(["filter-type-==", "Point"])", false, true, false},
        {R"(["filter-type-==", "Unknown"])", false, false, false},
        {R"(["filter-<", "n", 6])", true, false, false},
        {R"(["filter->=", "n", 5])", true, false, false},
        {R"(["filter->", "n", 5])", false, false, false},
        {R"(["filter-<=", "a", 1])", true, false, false},
        {R"(["filter-<", "n", "6"])", false, false, false},
        {R"(["filter-<", "flag", 2])", false, false, false},
        {R"(["filter-<", "s", "abd"])", true, false, false},
        {R"(["filter-<", "s", "ab"])", false, false, false},
        {R"(["filter->", "s", "ab"])", true, false, false},
        {R"(["filter->=", "s", "abc"])", true, false, false},
        {R"(["filter-<=", "s", "abb"])", false, false, false},
        {R"(["filter-id-<", 8])", false, true, false},
        {R"(["filter-id->", 8])", false, false, false},
        {R"(["filter-id-<=", 7])", false, true, false},
        {R"(["filter-id->=", 7])", false, true, false},
        {R"(["filter-id-<", "x"])", false, false, true},
        {R"(["filter-id->", "x"])", false, false, false},
        {R"(["filter-id-<=", "way/1"])", false, false, true},
        {R"(["filter-id->=", "way/2"])", false, false, false},
        {R"(["filter-has", "b"])", true, false, false},
        {R"(["filter-has", "c"])", false, false, false},
        {R"(["filter-has-id"])", false, true, true},
        {R"(["filter-type-in", "Point", "Polygon"])", false, true, false},
        {R"(["filter-type-in", "LineString"])", true, false, false},
        {R"(["filter-type-in"])", false, false, false},
        {R"(["filter-id-in", 1, 7])", false, true, false},
        {R"(["filter-id-in", null])", true, false, false},
        {R"(["filter-id-in"])", false, false, false},
        {R"(["filter-in", "a", 0, 1])", true, false, false},
        {R"(["filter-in", "a"])", false, false, false},
        {R"(["filter-in", "s", "x", "abc"])", true, false, false},
        {R"(["filter-in", "long", ["feature-state", "x"], "a text past the short-string size"])", true, false,
         false},
        {R"(["filter-in", 5, 5])", false, false, false},
        // Constant values are looked up; the answers are those of comparing
        // with each value in turn.
        {R"(["filter-in", "b", 1, null])", true, false, false},
        {R"(["filter-in", "flag", 1, "true", true])", true, false, false},
        {R"(["filter-in", "flag", false, 1])", false, false, false},
        {R"(["filter-in", "n", "5", 5.0])", true, false, false},
        {R"(["filter-in", "n", "5"])", false, false, false},
        {R"(["filter-in", "z", 0])", true, false, false},
        {R"(["filter-in", "a", "x", 2, 1])", true, false, false},
        // Values that are not all plain constants are compared one by one.
        {R"(["filter-in", "b", ["feature-state", "x"]])", true, false, false},
        {R"(["filter-in", "s", ["literal", ["abc"]], "abc"])", true, false, false},
        {R"(["filter-in", "s", ["literal", ["abc"]]])", false, false, false},
    };
    const EvaluationContext none;
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateJSON(c.json, p), c.onPlain ? "true" : "false") << c.json;
        EXPECT_EQ(evaluateJSON(c.json, i), c.onIdentified ? "true" : "false") << c.json;
        EXPECT_EQ(evaluateJSON(c.json, s), c.onNamed ? "true" : "false") << c.json;
        // Without a feature no filter matches, and none fails.
        EXPECT_EQ(evaluateJSON(c.json, none), "false") << c.json;
        auto parsed = parseExpression(c.json);
        ASSERT_TRUE(parsed.expression) << c.json;
        // Checked for every row, including those such as ["filter-id-in"] whose answer is false
        // whatever the feature is.
        EXPECT_TRUE(parsed.expression->has(Dependency::Feature)) << c.json;
    }
}
