/*
 * Converts legacy style functions, objects with stops and optionally a property, type, base and
 * default, into expressions for a given property type. Each table row goes through checkRows and
 * convertFunction, which parse the JSON, convert it and write the expression back as text, or pick
 * up the refusal message instead. The C++ type given to the template decides whether stops
 * interpolate or step and how stop outputs and defaults are read, so the same JSON shape is tried
 * with several types. The last test evaluates converted functions on features to show when a
 * fallback takes over.
 */
#include "conversion_test_util.hpp"

#include <vlr/style/conversion/function.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;

namespace {

// One string serves both outcomes, so rows for successes and refusals can share a table and a
// mismatch shows the reason for an unexpected refusal.
struct Converted {
    bool converted = false;
    // The expression written back, or the message of the refusal.
    std::string text;
    // Stays false for a refusal, because convertFunction then fills in only the first two members.
    bool hasDefault = false;
};

// The property type has to be named by the caller, as nothing in the JSON tells it. With tokens
// set, names in braces inside zoom function outputs are turned into property lookups.
template <class T> Converted convertFunction(const std::string& json, bool tokens = false) {
    const auto document = test::parseJSON(json);
    ConversionError error;
    auto result = convertFunctionToPropertyExpression<T>(GenericValue(document), error, tokens);
    if (!result) {
        return {false, error.message};
    }
    // The default is asked of the property expression and not searched for in the text, so the two
    // can be checked independently.
    return {true, test::serialized(result->getExpression()), result->getDefaultValue().has_value()};
}

// The expected counterpart of Converted, together with the input that should produce it.
struct Row {
    std::string json;
    bool converts;
    std::string text;
    bool hasDefault = false;
    // Comes last as few rows need it; a row that sets it must also write out the default flag, as
    // in "false, true".
    bool tokens = false;
};

// Uses checks that do not stop the test, so one wrong row does not hide the rest. This works
// because convertFunction never dereferences a refused result and always returns something to
// compare.
template <class T> void checkRows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        // The tables of different types share this loop, so the JSON is what identifies a failing
        // row.
        SCOPED_TRACE(row.json);
        const Converted converted = convertFunction<T>(row.json, row.tokens);
        EXPECT_EQ(converted.converted, row.converts);
        EXPECT_EQ(converted.text, row.text);
        EXPECT_EQ(converted.hasDefault, row.hasDefault);
    }
}

// The condition put around a zoom function that has a default: the curve is used while the zoom is
// a number, and the default otherwise. Stops [[0, 1], [10, 5]] with default 2 become a "case" of
// this guard, the interpolation and 2; without a default there is no guard. Property functions
// test the type of their own property in the same way.
const std::string zoomGuard = R"(["==",["typeof",["zoom"]],"number"])";

} // namespace

// Covers each function type for a number, the type that accepts them all. The input of a curve
// over a property is wrapped in a "number" assertion even when a guard has already tested its
// type, while "match" and the boolean "case" read the property directly.
TEST(ConvertFunction, ZoomAndPropertyFunctionsOfNumbers) {
    // A "step" drops its lowest input from the text: [[0, 1], [10, 5]] becomes 1, 10, 5.
    // Categorical number labels come out sorted, so 1.5, 2, 1, -1.5 end up as -1, 1, 2. The
    // largest 64-bit integer, 9223372036854775807, has no exact double, hence the label ending in
    // 808. For boolean keys a missing true or false yields "error" even when a default is given;
    // the default is for values that are neither.
    checkRows<float>({
        // Without "type" a number interpolates.
        {R"({"stops": [[0, 1], [10, 5]]})", true, R"(["interpolate",["linear"],["zoom"],0,1,10,5])"},
        {R"({"stops": [[5, 3]]})", true, R"(["interpolate",["linear"],["zoom"],5,3])"},
        // Sorted by input; of two stops with one input the first stays.
        {R"({"base": 2, "stops": [[10, 5], [0, 1], [0, 9]]})", true,
         R"(["interpolate",["exponential",2],["zoom"],0,1,10,5])"},
        {R"({"type": "exponential", "base": null, "stops": [[0, 1]]})", true,
         R"(["interpolate",["linear"],["zoom"],0,1])"},
        {R"({"stops": [[0, 1], [10, 5]], "default": 2})", true,
         R"(["case",)" + zoomGuard + R"(,["interpolate",["linear"],["zoom"],0,1,10,5],2])", true},
        // The first stop holds below the second.
        {R"({"type": "interval", "stops": [[0, 1], [10, 5]]})", true, R"(["step",["zoom"],1,10,5])"},
        {R"({"type": "interval", "stops": [[3, 1]], "default": 0})", true,
         R"(["case",)" + zoomGuard + R"(,["step",["zoom"],1],0])", true},
        {R"({"property": "h", "base": 1.5, "stops": [[0, 0], [100, 10]], "default": 1})", true,
         R"(["case",["==",["typeof",["get","h"]],"number"],)"
         R"(["interpolate",["exponential",1.5],["number",["get","h"]],0,0,100,10],1])",
         true},
        {R"({"property": "h", "type": "interval", "stops": [[0, 0], [100, 10]]})", true,
         R"(["step",["number",["get","h"]],0,100,10])"},
        // An interval function reads no base.
        {R"({"property": "h", "type": "interval", "base": "2", "stops": [[0, 7]]})", true,
         R"(["step",["number",["get","h"]],7])"},
        // Number keys are truncated toward zero; 1 repeats 1.5 and is dropped.
        {R"({"property": "n", "type": "categorical", "stops": [[1.5, 10], [2, 20], [1, 30], [-1.5, 40]]})",
         true, R"(["match",["get","n"],-1,40,1,10,2,20,["error"]])"},
        // Keys beyond the 64-bit range saturate (the labels are written back as doubles).
        {R"({"property": "n", "type": "categorical", "stops": [[1e30, 1], [-1e30, 2]]})", true,
         R"(["match",["get","n"],-9223372036854775808,2,9223372036854775808,1,["error"]])"},
        {R"({"property": "b", "type": "categorical", "stops": [[true, 1]], "default": 0})", true,
         R"(["case",["==",["get","b"],true],1,["==",["get","b"],false],["error"],0])", true},
        {R"({"property": "b", "type": "categorical", "stops": [[false, 2], [true, 1]]})", true,
         R"(["case",["==",["get","b"],true],1,["==",["get","b"],false],2,["error"]])"},
        // An identity function reads no stops.
        {R"({"property": "h", "type": "identity"})", true, R"(["number",["get","h"]])"},
        {R"({"property": "h", "type": "identity", "stops": 5, "default": 3})", true,
         R"(["number",["get","h"],3])", true},
    });
}

// Where a function has more than one fault, the message shows which check runs first: a property
// of 5 is reported ahead of the type "bogus", and an identity function without a property is
// refused for its type although it also has no stops.
TEST(ConvertFunction, RefusalsOfNumberFunctions) {
    // Null counts as missing for "stops" but as present for "default". The first stop of a
    // categorical function fixes the key type for the rest: after true, the key 2 is refused as no
    // boolean, and after "a", the key 1 as no string. The NaN rows rely on parseJSON accepting
    // NaN, which plain JSON does not have.
    checkRows<float>({
        {"5", false, "function must be an object"},
        {"[0, 1]", false, "function must be an object"},
        {"{}", false, "function value must specify stops"},
        {R"({"stops": null})", false, "function value must specify stops"},
        {R"({"stops": 5})", false, "function stops must be an array"},
        {R"({"stops": []})", false, "function must have at least one stop"},
        {R"({"stops": [5]})", false, "function stop must be an array"},
        {R"({"stops": [[0, 1], 5]})", false, "function stop must be an array"},
        {R"({"stops": [[1, 2, 3]]})", false, "function stop must have two elements"},
        {R"({"stops": [["a", 1]]})", false, "value must be a number"},
        {R"({"stops": [[0, "a"]]})", false, "value must be a number"},
        // NaN has no place among ordered stops (other backings than JSON text can carry it).
        {R"({"stops": [[NaN, 1]]})", false, "value must be a number"},
        {R"({"property": "n", "type": "categorical", "stops": [[1, 1], [NaN, 2]]})", false,
         "value must be a number"},
        {R"({"property": "n", "stops": [[{"zoom": NaN, "value": 1}, 1]]})", false, "value must be a number"},
        {R"({"stops": [[0, 1]], "base": "2"})", false, "function base must be a number"},
        {R"({"type": "categorical", "stops": [[0, 1]]})", false, "unsupported function type"},
        {R"({"type": "identity"})", false, "unsupported function type"},
        {R"({"type": 5, "stops": [[0, 1]]})", false, "unsupported function type"},
        {R"({"type": "linear", "stops": [[0, 1]]})", false, "unsupported function type"},
        {R"({"property": 5, "type": "bogus"})", false, "function property must be a string"},
        {R"({"property": "h", "type": "bogus", "stops": [[0, 1]]})", false, "unsupported function type"},
        {R"({"property": "h"})", false, "function value must specify stops"},
        {R"({"property": "h", "stops": []})", false, "function must have at least one stop"},
        {R"({"property": "h", "stops": [0]})", false, "function stop must be an array"},
        {R"({"property": "h", "stops": [[0]]})", false, "function stop must have two elements"},
        {R"({"property": "h", "stops": [["a", 1]]})", false, "value must be a number"},
        {R"({"stops": [[0, 1]], "default": "x"})", false,
         "wrong type for \"default\": value must be a number"},
        // A default written as null is there, and of the wrong type.
        {R"({"stops": [[0, 1]], "default": null})", false,
         "wrong type for \"default\": value must be a number"},
        {R"({"property": "h", "type": "categorical", "stops": [[[1], 1]]})", false,
         "stop domain value must be a number, string, or boolean"},
        {R"({"property": "h", "type": "categorical", "stops": [[true, 1], [2, 1]]})", false,
         "value must be a boolean"},
        {R"({"property": "h", "type": "categorical", "stops": [[1, 1], ["a", 1]]})", false,
         "value must be a number"},
        {R"({"property": "h", "type": "categorical", "stops": [["a", 1], [1, 1]]})", false,
         "value must be a string"},
        {R"({"property": "h", "type": "categorical", "stops": [["a", "b"]]})", false,
         "value must be a number"},
    });
}

// Values that cannot be blended take "step" when no type is given, and an explicit "exponential"
// is refused instead of being turned into steps.
TEST(ConvertFunction, StringLikeValuesStepRatherThanInterpolate) {
    // With a single stop the "step" has one output and no inputs, since the first output also
    // holds below its own stop. Only a categorical function may have string keys here; without a
    // type, the key "a" is refused as no number.
    checkRows<LineCapType>({
        {R"({"stops": [[0, "round"], [10, "butt"]]})", true, R"(["step",["zoom"],"round",10,"butt"])"},
        // Any string is a stop output; only the default is checked against the names.
        {R"({"stops": [[0, "anything"]]})", true, R"(["step",["zoom"],"anything"])"},
        {R"({"stops": [[0, "round"]], "default": "bogus"})", false,
         "wrong type for \"default\": value must be a valid enumeration value"},
        {R"({"stops": [[0, "round"]], "default": "butt"})", true,
         R"(["case",)" + zoomGuard + R"(,["step",["zoom"],"round"],"butt"])", true},
        {R"({"type": "exponential", "stops": [[0, "round"]]})", false, "unsupported function type"},
        {R"({"stops": [[0, 1]]})", false, "value must be a string"},
        // A property function without "type" steps over the number the property holds.
        {R"({"property": "p", "stops": [[0, "round"], [5, "butt"]]})", true,
         R"(["step",["number",["get","p"]],"round",5,"butt"])"},
        {R"({"property": "p", "stops": [["a", "round"]]})", false, "value must be a number"},
        {R"({"property": "p", "type": "identity", "default": "butt"})", true,
         R"(["string",["get","p"],"butt"])", true},
        {R"({"property": "p", "type": "categorical", "stops": [["a", "round"], ["b", "square"]], "default": "butt"})",
         true, R"(["match",["get","p"],"a","round","b","square","butt"])", true},
    });
    // Stop outputs are not coerced: 1 is refused where true is expected.
    checkRows<bool>({
        {R"({"stops": [[0, true], [5, false]]})", true, R"(["step",["zoom"],true,5,false])"},
        {R"({"stops": [[0, 1]]})", false, "value must be a boolean"},
        {R"({"stops": [[0, true]], "default": "x"})", false,
         "wrong type for \"default\": value must be a boolean"},
        {R"({"property": "p", "type": "identity"})", true, R"(["boolean",["get","p"]])"},
    });
}

// Needs both the tokens flag and a function of zoom alone. The flag is set for the property and
// categorical rows too, and their "{name}" stays literal text.
TEST(ConvertFunction, TokensAreReadOnlyInZoomFunctions) {
    using expression::Formatted;
    using expression::Image;
    // With the flag, "{name}" becomes a lookup wrapped in "to-string" inside "format"; without it,
    // the braces are kept as they are. The default 5 is refused with the formatted-text
    // converter's own message after the usual prefix.
    checkRows<Formatted>({
        {R"({"stops": [[0, "{name}"], [10, "{ref}"]]})", true,
         R"(["step",["zoom"],["format",["to-string",["get","name"]],{}],10,["format",["to-string",["get","ref"]],{}]])",
         false, true},
        {R"({"stops": [[0, "{name}"]]})", true, R"(["step",["zoom"],["format","{name}",{}]])"},
        {R"({"property": "p", "stops": [[0, "{name}"]]})", true,
         R"(["step",["number",["get","p"]],["format","{name}",{}]])", false, true},
        {R"({"property": "p", "type": "categorical", "stops": [["a", "{name}"]]})", true,
         R"(["match",["get","p"],"a",["format","{name}",{}],["error"]])", false, true},
        {R"({"property": "p", "type": "identity"})", true, R"(["format",["get","p"],{}])"},
        // A default that only the formatted-text converter reads: no fallback in
        // the expression, yet the property keeps it.
        {R"({"stops": [[0, "a"]], "default": [["b", {}]]})", true, R"(["step",["zoom"],["format","a",{}]])",
         true},
        {R"({"stops": [[0, "a"]], "default": 5})", false,
         "wrong type for \"default\": Formatted must be plain string or array type."},
    });
    // Text mixed with tokens is split and joined by "concat": "{shield}-{n}" gives the lookup of
    // "shield", a "-" and the lookup of "n". Without tokens the name is constant, so the image is
    // written as a finished value with its name and availability.
    checkRows<Image>({
        {R"({"stops": [[0, "{shield}-{n}"]]})", true,
         R"(["step",["zoom"],["image",["concat",["get","shield"],"-",["get","n"]]]])", false, true},
        {R"({"stops": [[0, "{shield}"]]})", true,
         R"(["step",["zoom"],{"name":"{shield}","available":false}])"},
        {R"({"stops": [[0, "a"]], "default": [["b"]]})", true,
         R"(["step",["zoom"],{"name":"a","available":false}])", true},
    });
}

// The remaining property types differ in how a stop output is written back, in whether their stops
// interpolate, and in the assertion or conversion that an identity function puts around the
// property.
TEST(ConvertFunction, ColoursPaddingsOffsetsAndArrays) {
    // Colour names are resolved during conversion, so the text holds "rgba" values. An identity
    // function uses "to-color", which takes the default as its second argument.
    checkRows<Color>({
        {R"({"stops": [[0, "red"], [10, "blue"]]})", true,
         R"(["interpolate",["linear"],["zoom"],0,["rgba",255,0,0,1],10,["rgba",0,0,255,1]])"},
        {R"({"stops": [[0, "nope"]]})", false, "value must be a valid color"},
        {R"({"property": "c", "type": "identity", "default": "red"})", true,
         R"(["to-color",["get","c"],["rgba",255,0,0,1]])", true},
    });
    // Short forms are expanded to four sides: 2 becomes [2, 2, 2, 2], and [1, 2] becomes [1, 2, 1,
    // 2].
    checkRows<Padding>({
        {R"({"stops": [[0, 2], [10, [1, 2]]]})", true,
         R"(["interpolate",["linear"],["zoom"],0,[2,2,2,2],10,[1,2,1,2]])"},
        {R"({"property": "p", "type": "identity"})", true, R"(["to-padding",["get","p"]])"},
    });
    // Anchors and offsets come in pairs within one array, so ["top"] alone is refused for its odd
    // length.
    checkRows<VariableAnchorOffsetCollection>({
        {R"({"stops": [[0, ["top", [0, 1]]]]})", true,
         R"(["interpolate",["linear"],["zoom"],0,["top",[0,1]]])"},
        {R"({"stops": [[0, ["top"]]]})", false, "array must contain an even number of elements"},
        {R"({"property": "p", "type": "identity"})", true, R"(["to-variableanchoroffset",["get","p"]])"},
    });
    using FloatPair = std::array<float, 2>;
    // The length is part of the type. It is checked for each stop and written into the identity
    // assertion as ["array", "number", 2, ...]. A wrong length is worded differently in a default
    // than in a stop.
    checkRows<FloatPair>({
        {R"({"stops": [[0, [1, 2]], [10, [3, 4]]]})", true,
         R"(["interpolate",["linear"],["zoom"],0,["literal",[1,2]],10,["literal",[3,4]]])"},
        {R"({"stops": [[0, [1, 2, 3]]]})", false, "value must be an array of length 2"},
        {R"({"stops": [[0, [1, "a"]]]})", false, "value must be an array of numbers"},
        {R"({"stops": [[0, 1]]})", false, "value must be an array"},
        {R"({"stops": [[0, [1, 2]]], "default": [1]})", false,
         "wrong type for \"default\": value must be an array of 2 numbers"},
        {R"({"property": "p", "type": "identity"})", true, R"(["array","number",2,["get","p"]])"},
    });
    checkRows<LightPosition>({
        {R"({"stops": [[0, [1, 2, 3]]]})", true,
         R"(["interpolate",["linear"],["zoom"],0,["literal",[1,2,3]]])"},
    });
    // Without a fixed length there may be nothing to pair up between two stops, here three numbers
    // and then none, so these arrays step and "exponential" is refused. The identity assertion
    // names no length either.
    checkRows<std::vector<float>>({
        {R"({"stops": [[0, [1, 2, 3]], [5, []]]})", true,
         R"(["step",["zoom"],["literal",[1,2,3]],5,["literal",[]]])"},
        {R"({"type": "exponential", "stops": [[0, [1]]]})", false, "unsupported function type"},
        {R"({"property": "p", "type": "identity"})", true, R"(["array","number",["get","p"]])"},
    });
    checkRows<std::vector<std::string>>({
        {R"({"stops": [[0, ["a", "b"]]]})", true, R"(["step",["zoom"],["literal",["a","b"]]])"},
        {R"({"stops": [[0, ["a", 1]]]})", false, "value must be an array of strings"},
        {R"({"property": "p", "type": "identity"})", true, R"(["array","string",["get","p"]])"},
    });
    // The default's strings are checked against the enumeration, so an array of the right shape is
    // still refused for an unknown name.
    checkRows<std::vector<TextWritingModeType>>({
        {R"({"stops": [[0, ["vertical"]]], "default": ["sideways"]})", false,
         "wrong type for \"default\": value must be a valid enumeration value"},
    });
    // Handled as a plain number: 360 stays 360 and is not wrapped to 0, so the interpolation makes
    // a full turn.
    checkRows<Rotation>({
        {R"({"stops": [[0, 0], [10, 360]]})", true, R"(["interpolate",["linear"],["zoom"],0,0,10,360])"},
        {R"({"stops": [[0, 0]], "default": "x"})", false,
         "wrong type for \"default\": value must be a number"},
    });
}

// Stops keyed by zoom and value are grouped by zoom. Each group becomes a property function of its
// own, and an outer curve over the zoom joins the groups. The first stop decides that this form is
// meant, after which a plain input such as 5 is refused as no object.
TEST(ConvertFunction, ZoomAndPropertyFunctions) {
    // In the first row zoom 5 holds the steps 2 and, from 10 on, 3, while zoom 10 holds only 1.
    // For a property of 12 at zoom 7.5 the result lies halfway between 3 and 1, which is 2. The
    // type and base shape only the inner functions: with base 2 the outer curve is still linear. A
    // missing value is worded differently in the first stop than in later ones, and a bad base is
    // refused even for a categorical function.
    checkRows<float>({
        // Levels sorted by zoom; a number joins them linearly.
        {R"({"property": "h", "type": "interval", "stops": [[{"zoom": 10, "value": 0}, 1],
             [{"zoom": 5, "value": 0}, 2], [{"zoom": 5, "value": 10}, 3]]})",
         true,
         R"(["interpolate",["linear"],["zoom"],5,["step",["number",["get","h"]],2,10,3],10,)"
         R"(["step",["number",["get","h"]],1]])"},
        // Every level carries its own default; repeated (zoom, value) stops keep the first.
        {R"({"property": "h", "base": 2, "default": 1, "stops": [[{"zoom": 0, "value": 0}, 0],
             [{"zoom": 0, "value": 10}, 10], [{"zoom": 0, "value": 10}, 99], [{"zoom": 8, "value": 0}, 5]]})",
         true,
         R"(["interpolate",["linear"],["zoom"],)"
         R"(0,["case",["==",["typeof",["get","h"]],"number"],)"
         R"(["interpolate",["exponential",2],["number",["get","h"]],0,0,10,10],1],)"
         R"(8,["case",["==",["typeof",["get","h"]],"number"],)"
         R"(["interpolate",["exponential",2],["number",["get","h"]],0,5],1]])",
         true},
        {R"({"property": "b", "type": "categorical", "stops": [[{"zoom": 0, "value": true}, 1]]})", true,
         R"(["interpolate",["linear"],["zoom"],0,["case",["==",["get","b"],true],1,["==",["get","b"],false],)"
         R"(["error"],["error"]]])"},
        {R"({"property": "n", "type": "categorical", "stops": [[{"zoom": 0, "value": 1.9}, 1],
             [{"zoom": 0, "value": 2}, 2]]})",
         true, R"(["interpolate",["linear"],["zoom"],0,["match",["get","n"],1,1,2,2,["error"]]])"},
        {R"({"property": "b", "type": "categorical", "base": "x", "stops": [[{"zoom": 0, "value": true}, 1]]})",
         false, "function base must be a number"},
        {R"({"property": "h", "stops": [[{"zoom": 0, "value": 0}, 1], [5, 2]]})", false,
         "stop input must be an object"},
        {R"({"property": "h", "stops": [[{"zoom": 0, "value": 0}, 1], [{"zoom": 0, "value": 0}]]})", false,
         "function stop must have two elements"},
        {R"({"property": "h", "stops": [[{"zoom": 0, "value": 0}, 1], 7]})", false,
         "function stop must be an array"},
        {R"({"property": "h", "stops": [[{"value": 0}, 1]]})", false, "stop input must specify zoom"},
        {R"({"property": "h", "stops": [[{"zoom": 0, "value": 0}, 1], [{"zoom": 1}, 2]]})", false,
         "stop input must specify value"},
        {R"({"property": "h", "stops": [[{"zoom": 0, "value": 0}, 1], [{"zoom": 1, "value": "a"}, 2]]})",
         false, "value must be a number"},
        {R"({"property": "h", "stops": [[{"zoom": "a", "value": 0}, 1]]})", false, "value must be a number"},
        {R"({"property": "h", "stops": [[{"zoom": 0, "value": 0}, "x"]]})", false, "value must be a number"},
        {R"({"property": "b", "type": "categorical", "stops": [[{"zoom": 0, "value": true}, 1],
             [{"zoom": 0, "value": 1}, 1]]})",
         false, "value must be a boolean"},
        {R"({"property": "h", "stops": [[{"zoom": 1}, 1]]})", false, "stop must specify value"},
        {R"({"property": "h", "stops": [[{"zoom": 1, "value": [1]}, 1]]})", false,
         "stop domain value must be a number, string, or boolean"},
        {R"({"property": "b", "type": "interval", "stops": [[{"zoom": 0, "value": true}, 1]]})", false,
         "unsupported function type"},
        {R"({"property": "s", "type": "exponential", "stops": [[{"zoom": 0, "value": "a"}, 1]]})", false,
         "unsupported function type"},
        {R"({"property": "s", "type": "bogus", "stops": [[{"zoom": 0, "value": 1}, 1]]})", false,
         "unsupported function type"},
    });
    // A type that does not interpolate steps between levels, from the lowest level given.
    checkRows<LineCapType>({
        {R"({"property": "c", "type": "categorical", "stops": [[{"zoom": 5, "value": "b"}, "square"],
             [{"zoom": 0, "value": "a"}, "round"], [{"zoom": 0, "value": "a"}, "butt"]]})",
         true,
         R"(["step",["zoom"],0,["match",["get","c"],"a","round",["error"]],)"
         R"(5,["match",["get","c"],"b","square",["error"]]])"},
        {R"({"property": "c", "type": "interval", "stops": [[{"zoom": 2, "value": 0}, "round"]]})", true,
         R"(["step",["zoom"],2,["step",["number",["get","c"]],"round"]])"},
    });
}

// Reading the text shows where a fallback stands; evaluating shows which input reaches it.
TEST(ConvertFunction, EvaluatesWithItsFallbacks) {
    // Turns a value or an error into one string, so that both kinds of result can be compared in
    // the same way.
    const auto evaluate = [](const std::string& json, const GeoJSONFeature& feature) {
        const auto document = test::parseJSON(json);
        ConversionError error;
        auto converted = convertFunctionToPropertyExpression<float>(GenericValue(document), error, false);
        EXPECT_TRUE(converted) << error.message;
        // Evaluates the bare expression without the property around it, so an error comes back as
        // an error and is not covered by a default.
        auto result = style::expression::evaluateOnFeature(converted->getExpression(), std::nullopt, feature);
        return result ? style::expression::stringOf(*result) : "error: " + result.error().message;
    };
    // The three features hold a number, a string and a boolean under the same name, so one
    // function can be tried with a matching and a mismatching type.
    GeoJSONFeature numberFeature;
    numberFeature.properties.emplace("v", 15.0);
    GeoJSONFeature textFeature;
    textFeature.properties.emplace("v", std::string("x"));
    GeoJSONFeature trueFeature;
    trueFeature.properties.emplace("v", true);

    // With a default, the type of "v" is tested before the steps are read.
    const std::string interval =
        R"({"property": "v", "type": "interval", "stops": [[0, 1], [10, 2]], "default": 9})";
    // 15 is past the stop at 10, so the second output applies.
    EXPECT_EQ(evaluate(interval, numberFeature), "2");
    EXPECT_EQ(evaluate(interval, textFeature), "9");
    // A feature without the property takes the same path as one with a string: neither value is a
    // number, so both give 9.
    EXPECT_EQ(evaluate(interval, GeoJSONFeature()), "9");

    // Has no default, so a value that is neither true nor false falls through to the "error"
    // branch.
    const std::string categorical = R"({"property": "v", "type": "categorical", "stops": [[true, 1]]})";
    EXPECT_EQ(evaluate(categorical, trueFeature), "1");
    // The message is what the "error" expression itself reports; no replacement has happened at
    // this level.
    EXPECT_EQ(evaluate(categorical, textFeature), "error: replaced with default");

    // Has no guard: the "number" assertion returns the property if it is a number and otherwise
    // moves on to its second argument, 4.
    const std::string identity = R"({"property": "v", "type": "identity", "default": 4})";
    EXPECT_EQ(evaluate(identity, numberFeature), "15");
    EXPECT_EQ(evaluate(identity, textFeature), "4");
}
