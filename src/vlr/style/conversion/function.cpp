/*
 * Rewrites legacy function objects, with their "stops", "type", "property" and "default" members,
 * as expression trees. convertLegacyFunction finds the function type, then chooses by input: the
 * zoom when there is no property, the property alone, or both when the key of the first stop is an
 * object. Zoom and property functions share the interval and exponential converters, which receive
 * a maker for their input. Stops are read by readStops, which stops at the first bad one.
 * convertFunctionToPropertyExpression wraps the finished tree together with the typed default for
 * each property type listed at the end.
 */
#include <vlr/style/conversion/function.hpp>

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/formatted.hpp>
#include <vlr/style/conversion/function_detail.hpp>
#include <vlr/style/conversion/image.hpp>
#include <vlr/style/conversion/light_position.hpp>
#include <vlr/style/conversion/rotation.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/expression/step.hpp>

#include <functional>
#include <map>
#include <type_traits>

namespace vlr::style::conversion {

namespace builder = expression::builder;
namespace type = expression::type;
using expression::ValueType;
using namespace detail;

namespace {

using MakeInput = std::function<ExpressionPtr(bool numberTyped)>;

// The flag changes nothing here, as zoom needs no separate untyped form.
ExpressionPtr zoomInput(bool) {
    return builder::call("zoom");
}

// The name is captured by value, so the returned maker does not depend on the caller's string.
// With the flag set it reads the property as a number for use in a curve; without it the raw value
// is fetched, which the guard around the curve inspects.
MakeInput propertyInput(const std::string& property) {
    return [property](bool numberTyped) {
        return numberTyped ? numberProperty(property) : getProperty(property);
    };
}

// The "stops" array when it is a non-empty array whose first stop is a pair.
std::optional<GenericValue> checkedStops(const GenericValue& value, ConversionError& error) {
    // Only the first stop is looked at, because callers need just its key to choose a conversion;
    // the remaining stops are checked when readStops walks them. After success, index 0 of the
    // first stop may be read without further tests.
    std::optional<GenericValue> stops = presentMember(value, "stops");
    if (!stops) {
        error.message = "function value must specify stops";
        return std::nullopt;
    }
    if (!isArray(*stops)) {
        error.message = "function stops must be an array";
        return std::nullopt;
    }
    if (arrayLength(*stops) == 0) {
        error.message = "function must have at least one stop";
        return std::nullopt;
    }
    const GenericValue first = arrayMember(*stops, 0);
    if (!isArray(first)) {
        error.message = "function stop must be an array";
        return std::nullopt;
    }
    if (arrayLength(first) != 2) {
        error.message = "function stop must have two elements";
        return std::nullopt;
    }
    return stops;
}

// Reads every stop as (key, output); the first stop of a key wins.
// Numeric stops are the stops of a curve.
template <class Key>
using StopTable = std::conditional_t<std::is_same_v<Key, double>, Stops, std::map<Key, ExpressionPtr>>;

// `readKey` turns the first element of a stop into a Key, or sets the error and returns nothing.
// The key type also picks the container: double gives the Stops of a curve, the other types give a
// std::map, which keeps its keys sorted.
template <class Key, class ReadKey>
std::optional<StopTable<Key>> readStops(const ValueType& type, const GenericValue& value,
                                        ConversionError& error, bool convertTokens, ReadKey readKey) {
    // The checks of checkedStops are repeated because zoom functions come here without having
    // passed through it.
    const std::optional<GenericValue> stops = presentMember(value, "stops");
    if (!stops) {
        error.message = "function value must specify stops";
        return std::nullopt;
    }
    if (!isArray(*stops)) {
        error.message = "function stops must be an array";
        return std::nullopt;
    }
    const std::size_t length = arrayLength(*stops);
    if (length == 0) {
        error.message = "function must have at least one stop";
        return std::nullopt;
    }
    StopTable<Key> result;
    // A std::map has no reserve, so the call may be compiled only for Stops.
    if constexpr (std::is_same_v<StopTable<Key>, Stops>) {
        result.reserve(length);
    }
    for (std::size_t i = 0; i < length; ++i) {
        const GenericValue stop = arrayMember(*stops, i);
        if (!isArray(stop)) {
            error.message = "function stop must be an array";
            return std::nullopt;
        }
        if (arrayLength(stop) != 2) {
            error.message = "function stop must have two elements";
            return std::nullopt;
        }
        std::optional<Key> key = readKey(arrayMember(stop, 0), error);
        if (!key) {
            return std::nullopt;
        }
        // The output is converted before the key is looked up, so a bad output refuses the
        // function even when its key is a repeat.
        auto output = convertStopOutput(type, arrayMember(stop, 1), error, convertTokens);
        if (!output) {
            return std::nullopt;
        }
        // emplace leaves an existing key alone: the stops [[1, "a"], [1, "b"]] keep "a" for 1.
        result.emplace(std::move(*key), std::move(*output));
    }
    return result;
}

std::optional<Stops> convertNumericStops(const ValueType& type, const GenericValue& value,
                                         ConversionError& error, bool convertTokens) {
    return readStops<double>(type, value, error, convertTokens,
                             [](const GenericValue& input, ConversionError& e) -> std::optional<double> {
                                 // The key is repacked as a double, the type that selects Stops as
                                 // the container.
                                 const auto key = convertStopKey(input, e);
                                 return key ? std::optional<double>(*key) : std::nullopt;
                             });
}

// Builds a step curve, whose output stays constant between two stops.
std::optional<ExpressionPtr> convertIntervalFunction(const ValueType& type, const GenericValue& value,
                                                     ConversionError& error, const MakeInput& makeInput,
                                                     ExpressionPtr defaultValue, bool convertTokens) {
    auto stops = convertNumericStops(type, value, error, convertTokens);
    if (!stops) {
        return std::nullopt;
    }
    // Changes the stops in place, so it has to run before they are moved into the step.
    lowestStopToNegativeInfinity(*stops);
    auto step = builder::step(type, makeInput(true), std::move(*stops));
    // The input is made twice, as the curve and the guard each need their own node: the
    // number-typed one feeds the step, the untyped one lets the guard look at the value as it is.
    // The default goes to the guard.
    return guardNumberInput(type, makeInput(false), std::move(step), std::move(defaultValue));
}

// Builds an interpolated curve, guarded like the interval one. It has two more ways to fail: the
// base may be refused, and so may the interpolation for this type and these stops. Stops are read
// first, so their error is the one reported when the base is bad too.
std::optional<ExpressionPtr> convertExponentialFunction(const ValueType& type, const GenericValue& value,
                                                        ConversionError& error, const MakeInput& makeInput,
                                                        ExpressionPtr defaultValue, bool convertTokens) {
    auto stops = convertNumericStops(type, value, error, convertTokens);
    if (!stops) {
        return std::nullopt;
    }
    const std::optional<double> base = convertFunctionBase(value, error);
    if (!base) {
        return std::nullopt;
    }
    auto curve = makeFunctionInterpolate(type, expression::ExponentialInterpolator(*base), makeInput(true),
                                         std::move(*stops), error);
    if (!curve) {
        return std::nullopt;
    }
    return guardNumberInput(type, makeInput(false), std::move(*curve), std::move(defaultValue));
}

// Maps single property values to outputs. The key of the first stop decides the key type for the
// whole function, and the other keys then have to pass the same reader. Tokens are never converted
// here, since the input is a property.
std::optional<ExpressionPtr> convertCategoricalFunction(const ValueType& type, const GenericValue& value,
                                                        ConversionError& error, const std::string& property,
                                                        ExpressionPtr defaultValue) {
    const std::optional<GenericValue> stops = checkedStops(value, error);
    if (!stops) {
        return std::nullopt;
    }
    const GenericValue firstInput = arrayMember(arrayMember(*stops, 0), 0);
    // Boolean keys become a case expression, unlike numbers and strings, which become a match.
    if (toBool(firstInput)) {
        auto read =
            readStops<bool>(type, value, error, false, [](const GenericValue& input, ConversionError& e) {
                return convert<bool>(input, e);
            });
        if (!read) {
            return std::nullopt;
        }
        return makeCategoricalCase(type, property, std::move(*read), std::move(defaultValue));
    }
    if (toNumber(firstInput)) {
        // Numeric keys are read as integers, the form in which the match compares them.
        auto read = readStops<std::int64_t>(type, value, error, false, convertIntegerKey);
        if (!read) {
            return std::nullopt;
        }
        return makeCategoricalMatch<std::int64_t>(type, property, std::move(*read), std::move(defaultValue));
    }
    if (toString(firstInput)) {
        auto read = readStops<std::string>(
            type, value, error, false,
            [](const GenericValue& input, ConversionError& e) { return convert<std::string>(input, e); });
        if (!read) {
            return std::nullopt;
        }
        return makeCategoricalMatch<std::string>(type, property, std::move(*read), std::move(defaultValue));
    }
    // Reached when the first key is none of the three kinds, for example null or an array.
    error.message = "stop domain value must be a number, string, or boolean";
    return std::nullopt;
}

// The property's value is itself the output, so no stops are read. The plain types and arrays only
// have their type asserted, because the value must already be of that type. Other types, such as a
// color written as a string, have to be coerced. In both cases the default is handed along as the
// fallback.
ExpressionPtr convertIdentityFunction(const ValueType& type, const std::string& property,
                                      ExpressionPtr defaultValue) {
    using expression::isType;
    auto input = getProperty(property);
    if (isType<type::NumberType>(type) || isType<type::BooleanType>(type) || isType<type::StringType>(type) ||
        isType<type::Array>(type)) {
        return builder::assertion(type, std::move(input), std::move(defaultValue));
    }
    return builder::coercion(type, std::move(input), std::move(defaultValue));
}

// Never sets an error; it answers Unsupported and leaves the message to the code that acts on it.
// Without a "type" member, a type that can be interpolated gets an exponential function and any
// other an interval one. An explicit "exponential" is not downgraded in this way: for a type that
// cannot be interpolated it is unsupported.
FunctionType functionTypeOf(const ValueType& type, const GenericValue& value) {
    const std::optional<GenericValue> member = presentMember(value, "type");
    if (!member) {
        return isInterpolatable(type) ? FunctionType::Exponential : FunctionType::Interval;
    }
    const std::optional<std::string> name = toString(*member);
    if (!name) {
        return FunctionType::Unsupported;
    }
    if (*name == "interval") {
        return FunctionType::Interval;
    }
    if (*name == "exponential") {
        return isInterpolatable(type) ? FunctionType::Exponential : FunctionType::Unsupported;
    }
    if (*name == "identity") {
        return FunctionType::Identity;
    }
    if (*name == "categorical") {
        return FunctionType::Categorical;
    }
    return FunctionType::Unsupported;
}

// Returns the empty result itself, so that a branch can set the message and leave in one
// statement.
std::optional<ExpressionPtr> unsupported(ConversionError& error) {
    error.message = "unsupported function type";
    return std::nullopt;
}

// Handles functions of zoom and property together, whose stop keys are objects such as {"zoom": 5,
// "value": 10}. The "value" of the first key decides the kind of domain: booleans and strings
// allow only categorical functions, numbers also interval and exponential ones.
std::optional<ExpressionPtr> convertCompositeFunction(const ValueType& type, const GenericValue& value,
                                                      ConversionError& error, FunctionType functionType,
                                                      const std::string& property,
                                                      const GenericValue& firstInput) {
    const std::optional<GenericValue> domain = presentMember(firstInput, "value");
    if (!domain) {
        error.message = "stop must specify value";
        return std::nullopt;
    }
    if (toBool(*domain)) {
        if (functionType == FunctionType::Categorical) {
            return convertCompositeCategoricalFunction<bool>(type, value, error, property);
        }
        return unsupported(error);
    }
    if (toNumber(*domain)) {
        // Identity functions have returned before this point, so the default branch is left with
        // the unsupported type.
        switch (functionType) {
        case FunctionType::Interval:
            return convertCompositeIntervalFunction(type, value, error, property);
        case FunctionType::Exponential:
            return convertCompositeExponentialFunction(type, value, error, property);
        case FunctionType::Categorical:
            return convertCompositeCategoricalFunction<std::int64_t>(type, value, error, property);
        default:
            return unsupported(error);
        }
    }
    if (toString(*domain)) {
        if (functionType == FunctionType::Categorical) {
            return convertCompositeCategoricalFunction<std::string>(type, value, error, property);
        }
        return unsupported(error);
    }
    error.message = "stop domain value must be a number, string, or boolean";
    return std::nullopt;
}

} // namespace

// The function type is worked out first but not refused at once, so an unsupported type is
// reported only after a bad property or bad stops.
std::optional<ExpressionPtr> convertLegacyFunction(const ValueType& type, const GenericValue& value,
                                                   ConversionError& error, bool convertTokens) {
    if (!isObject(value)) {
        error.message = "function must be an object";
        return std::nullopt;
    }
    const FunctionType functionType = functionTypeOf(type, value);

    const std::optional<GenericValue> propertyMember = presentMember(value, "property");
    if (!propertyMember) {
        // Identity and categorical functions need a property to read, so without one they end in
        // the default branch.
        switch (functionType) {
        case FunctionType::Interval:
            return convertIntervalFunction(type, value, error, zoomInput,
                                           convertFunctionDefault(value, type, error), convertTokens);
        case FunctionType::Exponential:
            return convertExponentialFunction(type, value, error, zoomInput,
                                              convertFunctionDefault(value, type, error), convertTokens);
        default:
            return unsupported(error);
        }
    }

    const std::optional<std::string> property = toString(*propertyMember);
    if (!property) {
        error.message = "function property must be a string";
        return std::nullopt;
    }
    // Has to come before the stops are checked, because an identity function needs none.
    if (functionType == FunctionType::Identity) {
        return convertIdentityFunction(type, *property, convertFunctionDefault(value, type, error));
    }

    const std::optional<GenericValue> stops = checkedStops(value, error);
    if (!stops) {
        return std::nullopt;
    }
    // Both index reads rely on checkedStops having found a first stop with two elements.
    const GenericValue firstInput = arrayMember(arrayMember(*stops, 0), 0);
    // An object as key marks a composite function. This must be settled before the switch, whose
    // converters expect plain keys.
    if (isObject(firstInput)) {
        return convertCompositeFunction(type, value, error, functionType, *property, firstInput);
    }

    // Token strings are read only in zoom functions.
    switch (functionType) {
    case FunctionType::Interval:
        return convertIntervalFunction(type, value, error, propertyInput(*property),
                                       convertFunctionDefault(value, type, error), false);
    case FunctionType::Exponential:
        return convertExponentialFunction(type, value, error, propertyInput(*property),
                                          convertFunctionDefault(value, type, error), false);
    case FunctionType::Categorical:
        return convertCategoricalFunction(type, value, error, *property,
                                          convertFunctionDefault(value, type, error));
    default:
        return unsupported(error);
    }
}

// Adds the typed default to the converted function. T supplies the expression type through
// propertyTypeOf and also selects the converter for the default.
template <class T>
std::optional<PropertyExpression<T>>
convertFunctionToPropertyExpression(const GenericValue& value, ConversionError& error, bool convertTokens) {
    auto expression = convertLegacyFunction(propertyTypeOf<T>(), value, error, convertTokens);
    if (!expression) {
        return std::nullopt;
    }
    std::optional<T> defaultValue;
    // Members may be looked up here because convertLegacyFunction has already refused a value that
    // is no object.
    if (const std::optional<GenericValue> member = objectMember(value, "default")) {
        defaultValue = convert<T>(*member, error);
        if (!defaultValue) {
            // The converter's own text is kept behind the prefix. A default that should be a list
            // of anchors but is a number gives: wrong type for "default": value must be an array.
            error.message = "wrong type for \"default\": " + error.message;
            return std::nullopt;
        }
    }
    return PropertyExpression<T>(std::move(*expression), std::move(defaultValue));
}

using FloatPair = std::array<float, 2>;
using FloatQuad = std::array<float, 4>;

// The template's body is visible only in this source, so each property type must be instantiated
// here; using a type without an entry fails at link time. The two array aliases above exist
// because the comma in std::array<float, 2> would split the macro's argument.
#define VLR_FUNCTION_CONVERSION(T)                                                                           \
    template std::optional<PropertyExpression<T>> convertFunctionToPropertyExpression<T>(                    \
        const GenericValue&, ConversionError&, bool);

VLR_FUNCTION_CONVERSION(bool)
VLR_FUNCTION_CONVERSION(float)
VLR_FUNCTION_CONVERSION(Rotation)
VLR_FUNCTION_CONVERSION(Color)
VLR_FUNCTION_CONVERSION(Padding)
VLR_FUNCTION_CONVERSION(VariableAnchorOffsetCollection)
VLR_FUNCTION_CONVERSION(LightPosition)
VLR_FUNCTION_CONVERSION(FloatPair)
VLR_FUNCTION_CONVERSION(FloatQuad)
VLR_FUNCTION_CONVERSION(std::vector<float>)
VLR_FUNCTION_CONVERSION(std::vector<std::string>)
VLR_FUNCTION_CONVERSION(std::vector<TextVariableAnchorType>)
VLR_FUNCTION_CONVERSION(std::vector<TextWritingModeType>)
VLR_FUNCTION_CONVERSION(expression::Formatted)
VLR_FUNCTION_CONVERSION(expression::Image)
VLR_FUNCTION_CONVERSION(AlignmentType)
VLR_FUNCTION_CONVERSION(CirclePitchScaleType)
VLR_FUNCTION_CONVERSION(HillshadeIlluminationAnchorType)
VLR_FUNCTION_CONVERSION(IconTextFitType)
VLR_FUNCTION_CONVERSION(LightAnchorType)
VLR_FUNCTION_CONVERSION(LineCapType)
VLR_FUNCTION_CONVERSION(LineJoinType)
VLR_FUNCTION_CONVERSION(RasterResamplingType)
VLR_FUNCTION_CONVERSION(TextVariableAnchorType)
VLR_FUNCTION_CONVERSION(SymbolPlacementType)
VLR_FUNCTION_CONVERSION(SymbolZOrderType)
VLR_FUNCTION_CONVERSION(TextJustifyType)
VLR_FUNCTION_CONVERSION(TextTransformType)
VLR_FUNCTION_CONVERSION(TranslateAnchorType)

#undef VLR_FUNCTION_CONVERSION

} // namespace vlr::style::conversion
