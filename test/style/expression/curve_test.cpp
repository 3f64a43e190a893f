/*
 * Tests curves that map a number, usually the zoom, to an output: interpolate blends between
 * neighbouring stops and step picks one of them. JSON expressions are parsed and evaluated at a
 * given zoom, while some tests build Stops by hand and pass them to makeInterpolate or
 * stopsCoveringRange directly. Inputs and keys are compared as floats, which several expected
 * values depend on. The zoom tests then check where a property may use the zoom and which stops
 * cover a range of it.
 */
#include "expression_test_util.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/interpolate.hpp>
#include <vlr/style/expression/step.hpp>

#include <cmath>
#include <limits>

using namespace vlr::style::expression;
using vlr::test::evaluated;

namespace {

// One expression, the zoom to evaluate it at and the outcome as text. Without a zoom the context
// has none, which is how the error for an unavailable zoom is reached.
struct Row {
    const char* json;
    std::optional<float> zoom;
    const char* result;
};

// No feature is set, so expressions evaluated with this context can depend on the zoom but not on
// properties.
EvaluationContext atZoom(std::optional<float> zoom) {
    EvaluationContext context;
    context.zoom = zoom;
    return context;
}

} // namespace

TEST(ExpressionInterpolate, EvaluatesEachKind) {
    // The factor is how far the input lies between two keys, and the output is blended by it: zoom
    // 5 between 0 and 10 gives 0.5 and so 50. Inputs outside the keys take the nearest output. For
    // a base b the factor is (b^x - 1) / (b^d - 1), with x the distance from the lower key and d
    // the gap: base 2 at 1 of 2 gives 1/3, and base 0.5 at 0.5 of 1 gives about 0.586. Halfway
    // from red to transparent black stays pure red at half opacity, because colors blend with
    // alpha multiplied in. Arrays and paddings blend element by element.
    const Row rows[] = {
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 100])", 5, "50"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 100])", 10, "100"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 100])", 22, "100"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 100])", -1, "0"},
        // The factor 1/3 is rounded to float before the blend.
        {R"(["interpolate", ["exponential", 2], ["zoom"], 0, 0, 2, 30])", 1, "10.000000298023224"},
        {R"(["interpolate", ["exponential", 0.5], ["zoom"], 0, 0, 1, 1])", 0.5, "0.5857864618301392"},
        {R"(["interpolate", ["cubic-bezier", 0, 0, 1, 1], ["zoom"], 0, 0, 1, 1])", 0.5, "0.5"},
        {R"(["interpolate", ["cubic-bezier", 0.42, 0, 1, 1], ["zoom"], 0, 0, 1, 100])", 0.5,
         "31.535681250589304"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, ["to-color", "red"], 10, ["rgba", 0, 0, 0, 0]])", 5,
         "\"rgba(255,0,0,0.5)\""},
        {R"(["interpolate", ["linear"], ["zoom"], 0, ["to-padding", 0], 10, ["to-padding", ["literal", [10, 20]]]])",
         5, "[5.0,10.0,5.0,10.0]"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", [0, 10]], 10, ["literal", [10, 0]]])", 2.5,
         "[2.5,7.5]"},
        // Just below 0.1 the input rounds to the float above the double key.
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 0.1, 100])", 0.0999999999f, "100"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 1, 1])", std::nullopt,
         "error: The 'zoom' expression is unavailable in the current evaluation context."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 1e300, 1])", 3, "0"},
    };
    for (const auto& row : rows) {
        // The -99 is printed in a failure message for rows without a zoom; it is not used in the
        // evaluation.
        EXPECT_EQ(evaluated(row.json, atZoom(row.zoom)), row.result)
            << row.json << " at " << row.zoom.value_or(-99);
    }
}

TEST(ExpressionInterpolate, BlendsAnchorOffsets) {
    using vlr::style::TextVariableAnchorType;
    // Stops own their outputs through unique pointers, so a new literal is made for each stop from
    // a copy of the row's entries.
    auto collection = [](std::vector<vlr::AnchorOffsetPair> entries) {
        return std::make_unique<Literal>(Value(vlr::VariableAnchorOffsetCollection(std::move(entries))));
    };
    // Offsets blend when both collections have the same anchors in the same order: halfway from
    // [0,0] to [2,4] is [1,2]. The second row differs in length, the third has equal length but
    // another anchor at index 0, and each gets its own message.
    const struct {
        std::vector<vlr::AnchorOffsetPair> from;
        std::vector<vlr::AnchorOffsetPair> to;
        const char* result;
    } rows[] = {
        {{{TextVariableAnchorType::Top, {0, 0}}},
         {{TextVariableAnchorType::Top, {2, 4}}},
         R"(["top",[1.0,2.0]])"},
        // Collections of different shape are an evaluation error, never an exception.
        {{{TextVariableAnchorType::Top, {0, 0}}},
         {{TextVariableAnchorType::Top, {2, 4}}, {TextVariableAnchorType::Left, {1, 1}}},
         R"(error: Cannot interpolate values of different length. from: ["top",[0.0,0.0]], to: ["top",[2.0,4.0],"left",[1.0,1.0]])"},
        {{{TextVariableAnchorType::Top, {0, 0}}},
         {{TextVariableAnchorType::Left, {2, 4}}},
         "error: Cannot interpolate values containing mismatched anchors. index: 0from: top, to: left"},
    };
    for (const auto& row : rows) {
        Stops stops;
        // Keys 0 and 10 with the constant input 5 below put the blend exactly halfway.
        stops.emplace(0.0, collection(row.from));
        stops.emplace(10.0, collection(row.to));
        ExpressionParser parser;
        // The curve is built directly rather than parsed, so its constant input is not folded and
        // the blend happens in evaluated, where a mismatch must come back as an error.
        auto interpolate = makeInterpolate(type::VariableAnchorOffsetCollection, ExponentialInterpolator(1.0),
                                           std::make_unique<Literal>(Value(5.0)), std::move(stops), parser);
        ASSERT_TRUE(interpolate);
        // The first star unwraps the optional result, the second the pointer inside it.
        EXPECT_EQ(evaluated(**interpolate), row.result);
    }

    // The same blend met while folding a constant is a parse error.
    auto parsed = vlr::test::parseExpression(
        R"(["interpolate", ["linear"], 5, 0, ["literal", ["top", [0, 0]]], 10, ["literal", ["top", [0, 0], "left", [1, 1]]]])",
        ValueType(type::VariableAnchorOffsetCollection));
    // Input and outputs are all constants, so the parser evaluates the curve itself; the failed
    // blend leaves no expression, just the message.
    EXPECT_FALSE(parsed.expression);
    EXPECT_EQ(
        parsed.errors,
        R"(Cannot interpolate values of different length. from: ["top",[0.0,0.0]], to: ["top",[0.0,0.0],"left",[1.0,1.0]])");
}

TEST(ExpressionInterpolate, RejectsMalformedCurves) {
    // Positions count from the operator at 0, so with the curve type at 1 and the input at 2, the
    // pairs begin at 3: [5] is the second key and [6] the second output. Keys must be plain
    // numbers in strictly rising order, which rules out a repeated 0, a computed key and NaN,
    // since NaN is not greater than anything. The first output fixes the type for those after it,
    // so an array of one number followed by an array of two is rejected. Strings agree in type but
    // cannot be blended.
    const vlr::test::ParseErrorCase rows[] = {
        {R"(["interpolate"])", "Expected an interpolation type expression."},
        {R"(["interpolate", "linear", ["zoom"], 0, 0])", "Expected an interpolation type expression."},
        {R"(["interpolate", ["cubic-bezier", 0, 0, 1.5, 1], ["zoom"], 0, 0, 1, 1])",
         "[1]: Cubic bezier interpolation requires four numeric arguments with values between 0 and 1."},
        {R"(["interpolate", ["cubic-bezier", 0, 0, 1], ["zoom"], 0, 0, 1, 1])",
         "[1]: Cubic bezier interpolation requires four numeric arguments with values between 0 and 1."},
        {R"(["interpolate", ["exponential"], ["zoom"], 0, 0, 1, 1])",
         "[1][1]: Exponential interpolation requires a numeric base."},
        {R"(["interpolate", ["smooth"], ["zoom"], 0, 0, 1, 1])", "[1][0]: Unknown interpolation type smooth"},
        {R"(["interpolate", [1], ["zoom"], 0, 0, 1, 1])", "[1][0]: Unknown interpolation type "},
        {R"(["interpolate", ["linear"], ["zoom"], 0])", "Expected at least 4 arguments, but found only 3."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 1])", "Expected an even number of arguments."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 0, 1])",
         R"([5]: Input/output pairs for "interpolate" expressions must be arranged with input values in strictly ascending order.)"},
        {R"(["interpolate", ["linear"], ["zoom"], ["literal", 3], 0])",
         R"([3]: Input/output pairs for "interpolate" expressions must be defined using literal numeric values (not computed expressions) for the input values.)"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, NaN, 1])",
         R"([5]: Input/output pairs for "interpolate" expressions must be arranged with input values in strictly ascending order.)"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, "a", 1, "b"])", "Type string is not interpolatable."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", [1]], 1, ["literal", [1, 2]]])",
         "[6]: Expected array<number, 1> but found array<number, 2> instead."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 1, "x"])",
         "[6]: Expected number but found string instead."},
        {R"(["interpolate", ["linear"], "z", 0, 0, 1, 1])", "[2]: Expected number but found string instead."},
    };
    vlr::test::expectParseErrors(rows);
    // An extra argument to linear is accepted, unlike a missing base for exponential.
    auto linear = vlr::test::parseExpression(R"(["interpolate", ["linear", 5], ["zoom"], 0, 0, 1, 1])");
    EXPECT_TRUE(linear.expression);
    ExpressionParser parser;
    // An array type without a length cannot be blended. The empty stops do not matter here,
    // because the type is what gets reported, and the message is left in the parser.
    EXPECT_FALSE(makeInterpolate(type::Array(type::Number), ExponentialInterpolator(1.0),
                                 std::make_unique<Literal>(Value(1.0)), {}, parser));
    EXPECT_EQ(parser.errorText(), "Type array<number> is not interpolatable.");
}

TEST(ExpressionInterpolate, FactorsAndSerialization) {
    const Interpolator linear = ExponentialInterpolator(1.0);
    // Base 1 stands for a linear curve, so 5 between 0 and 10 is exactly half.
    EXPECT_EQ(Interpolator::interpolationFactor(linear, {0, 10}, 5), 0.5);
    // Keys that meet as floats give the lower output.
    EXPECT_EQ(Interpolator::interpolationFactor(linear, {1.0, 1.00000000001}, 1.000000000005), 0);
    // The bezier curve needs the same rule: both keys become the float 1, so the gap is zero and a
    // division by it would not give a usable factor.
    EXPECT_EQ(Interpolator::interpolationFactor(CubicBezierInterpolator(0, 0, 1, 1), {1.0, 1.00000000001},
                                                1.000000000005),
              0);
    // An exponential base of 1 is written back as linear, since both describe the same curve, so
    // serialized text can differ from the source. Other bases and bezier points are kept as given.
    const struct {
        const char* json;
        const char* serialized;
    } rows[] = {
        {R"(["interpolate", ["exponential", 1], ["zoom"], 0, 0, 1, 1])",
         R"(["interpolate",["linear"],["zoom"],0,0,1,1])"},
        {R"(["interpolate", ["exponential", 1.5], ["zoom"], 0, 0, 1, 1])",
         R"(["interpolate",["exponential",1.5],["zoom"],0,0,1,1])"},
        {R"(["interpolate", ["cubic-bezier", 0.25, 0.5, 0.75, 1], ["zoom"], 0, 0, 1, 1])",
         R"(["interpolate",["cubic-bezier",0.25,0.5,0.75,1],["zoom"],0,0,1,1])"},
    };
    for (const auto& row : rows) {
        auto parsed = vlr::test::parseExpression(row.json);
        ASSERT_TRUE(parsed.expression) << parsed.errors;
        EXPECT_EQ(vlr::test::jsonOf(parsed.expression->serialize()), row.serialized);
    }
}

TEST(ExpressionStep, EvaluatesAndRejects) {
    // A stop applies from its key upward: 9.99 still gives the first output and 10 gives the next.
    // The first output has no key and covers everything below, including -5. The pairs therefore
    // start one place earlier in meaning but still at position 3, after the input and first
    // output. Keys follow the same rules as in interpolate, and outputs must share one type.
    const Row rows[] = {
        {R"(["step", ["zoom"], 0, 10, 1])", 9.99f, "0"},
        {R"(["step", ["zoom"], 0, 10, 1])", 10, "1"},
        {R"(["step", ["zoom"], 0, 10, 1])", 22, "1"},
        {R"(["step", ["zoom"], 0, 10, 1])", -5, "0"},
        {R"(["step", ["zoom"], "a", 5, "b", 8, "c"])", 6, "\"b\""},
        {R"(["step", ["zoom"], 0, 10, 1, 10, 2])", 1,
         R"(parse: [5]: Input/output pairs for "step" expressions must be arranged with input values in strictly ascending order.)"},
        {R"(["step", ["zoom"], 0, 10])", 1, "parse: Expected at least 4 arguments, but found only 3."},
        {R"(["step", ["zoom"], 0, 10, 1, 20])", 1, "parse: Expected an even number of arguments."},
        {R"(["step", ["zoom"], 0, ["get", "k"], 1])", 1,
         R"(parse: [3]: Input/output pairs for "step" expressions must be defined using literal numeric values (not computed expressions) for the input values.)"},
        {R"(["step", ["zoom"], 0, 10, "x"])", 1, "parse: [4]: Expected number but found string instead."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(evaluated(row.json, atZoom(row.zoom)), row.result) << row.json;
    }
    // 9.9999999999 rounds to the float 10 and selects the stop at 10.
    auto step = vlr::test::parseExpression(R"(["step", ["get", "x"], 0, 10, 1])");
    vlr::test::StubFeature f;
    f.properties = {{"x", 9.9999999999}};
    EvaluationContext context;
    context.feature = &f;
    EXPECT_EQ(evaluated(*step.expression, context), "1");
    auto serialized = vlr::test::parseExpression(R"(["step", ["zoom"], "a", 5, "b"])");
    // The first output is written without a key, directly after the input, just as it was parsed.
    EXPECT_EQ(vlr::test::jsonOf(serialized.expression->serialize()), R"(["step",["zoom"],"a",5,"b"])");
}

TEST(ExpressionZoomCurve, OnlyAtTheTop) {
    const struct {
        const char* json;
        const char* errors; // null when the property parses
    } rows[] = {
        {R"(["interpolate", ["linear"], ["zoom"], 0, 1, 10, 2])", nullptr},
        {R"(["step", ["zoom"], 1, 10, 2])", nullptr},
        {R"(["let", "x", 1, ["step", ["zoom"], ["var", "x"], 10, 2]])", nullptr},
        {R"(["coalesce", ["step", ["zoom"], 1, 5, 2], 0])", nullptr},
        {R"(["let", "a", 1, ["let", "b", 2, ["interpolate", ["linear"], ["zoom"], 0, ["var", "a"], 1, ["var", "b"]]]])",
         nullptr},
        {R"(["+", ["zoom"], 1])",
         R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)"},
        {R"(["*", ["zoom"], 2])",
         R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)"},
        {R"(["step", ["+", ["zoom"], 1], 0, 5, 1])",
         R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)"},
        {R"(["+", 1, ["step", ["zoom"], 1, 5, 2]])",
         R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)"},
        {R"(["coalesce", ["step", ["zoom"], 1, 5, 2], ["step", ["zoom"], 3, 5, 4]])",
         R"(Only one zoom-based "step" or "interpolate" subexpression may be used in an expression.)"},
        {R"(["step", ["zoom"], 1, 5, ["interpolate", ["linear"], ["zoom"], 0, 1, 10, 2]])",
         R"(Only one zoom-based "step" or "interpolate" subexpression may be used in an expression.)"},
        {R"(["let", "z", ["step", ["zoom"], 1, 5, 2], ["var", "z"]])",
         R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)"},
    };
    for (const auto& row : rows) {
        // The last argument asks for the checks made on a whole property, which add the zoom
        // rules; the earlier tests parse without it.
        auto parsed = vlr::test::parseExpression(row.json, ValueType(type::Number), true);
        if (row.errors) {
            EXPECT_FALSE(parsed.expression) << row.json;
            EXPECT_EQ(parsed.errors, row.errors) << row.json;
        } else {
            ASSERT_TRUE(parsed.expression) << row.json << parsed.errors;
            // A null alternative would mean that no zoom curve was found, so this makes sure that
            // each accepted row really has one.
            EXPECT_FALSE(std::holds_alternative<std::nullptr_t>(zoomCurveChecked(*parsed.expression)))
                << row.json;
        }
    }
    // An enumerated (string) property coerces a value-typed result.
    auto enumerated = vlr::test::parseExpression(R"(["get", "x"])", ValueType(type::String), true);
    ASSERT_TRUE(enumerated.expression);
    // The untyped get is wrapped in to-string, so the property receives a string whatever the
    // feature holds.
    EXPECT_EQ(vlr::test::jsonOf(enumerated.expression->serialize()), R"(["to-string",["get","x"]])");
}

TEST(ExpressionZoomCurve, CoveringStops) {
    Stops stops;
    for (double key : {0.0, 10.0, 20.0}) {
        stops.emplace(key, std::make_unique<Literal>(Value(key)));
    }
    // The result is the last key at or below the lower bound and the first key at or above the
    // upper one. For 5 to 15 that is 0 and 20, while 12 to 12 lies between stops and still gives
    // 10 and 20. A bound that hits a key uses it, and a range entirely outside the keys gives the
    // nearest end twice.
    const struct {
        double lower, upper;
        float min, max;
    } rows[] = {
        {5, 15, 0, 20}, {10, 10, 10, 10}, {12, 12, 10, 20}, {-5, -1, 0, 0}, {25, 30, 20, 20},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(stopsCoveringRange(stops, row.lower, row.upper), std::make_pair(row.min, row.max))
            << row.lower << ".." << row.upper;
    }
    Stops step;
    // Negative infinity serves as the key of the output below the first numbered stop, so a lower
    // bound of 5 finds it as the stop beneath.
    step.emplace(-std::numeric_limits<double>::infinity(), std::make_unique<Literal>(Value(0.0)));
    step.emplace(10.0, std::make_unique<Literal>(Value(1.0)));
    // The upper bound 15 is past the last key, so the range ends at 10, and the infinite key is
    // returned as an infinite float.
    EXPECT_EQ(stopsCoveringRange(step, 5, 15),
              std::make_pair(-std::numeric_limits<float>::infinity(), 10.0f));
    auto empty = stopsCoveringRange(Stops{}, 0, 1);
    // NaN marks that there are no stops at all. It has to be tested with isnan, because comparing
    // with an expected pair of NaN values would fail even when the result is right.
    EXPECT_TRUE(std::isnan(empty.first) && std::isnan(empty.second));
}
