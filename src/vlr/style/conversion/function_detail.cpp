/*
 * Turns the pieces of a legacy function object into expression nodes that the zoom, property and
 * composite conversions assemble. Readers of JSON come first: stop outputs become literals or
 * token expressions, while base and stop keys become plain numbers. The builders after them take
 * those already converted pieces and produce interpolate, case and match nodes, with ownership of
 * child expressions moving into the new node. Failed reads return an empty optional and leave a
 * message in the shared error, whereas a failed default comes back as a null pointer, which the
 * builders accept as no default.
 */
#include <vlr/style/conversion/function_detail.hpp>

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/token_string.hpp>
#include <vlr/style/expression/case.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/match.hpp>

#include <cmath>
#include <limits>

namespace vlr::style::conversion {

namespace builder = expression::builder;
namespace type = expression::type;
using expression::ValueType;

namespace detail {

// Arrays qualify only with number items and a fixed length, so two stops' outputs have the same
// number of elements to blend pairwise. An array of numbers without a declared length is refused.
bool isInterpolatable(const ValueType& type) {
    if (const auto* array = std::get_if<type::Array>(&type)) {
        return expression::isType<type::NumberType>(array->itemType()) && array->N().has_value();
    }
    return expression::isType<type::NumberType>(type) || expression::isType<type::ColorType>(type) ||
           expression::isType<type::PaddingType>(type) ||
           expression::isType<type::VariableAnchorOffsetCollectionType>(type);
}

namespace {

// Wraps the pointer in an optional, so that the conditional expressions below can have
// std::nullopt as their other arm.
std::optional<ExpressionPtr> literal(expression::Value value) {
    return builder::literal(value);
}

std::optional<ExpressionPtr> arrayOutput(const type::Array& array, const GenericValue& output,
                                         ConversionError& error) {
    if (!isArray(output)) {
        error.message = "value must be an array";
        return std::nullopt;
    }
    const std::size_t length = arrayLength(output);
    // An array type without N accepts any length, including zero.
    if (array.N() && length != *array.N()) {
        error.message = "value must be an array of length " + std::to_string(*array.N());
        return std::nullopt;
    }
    // Item types other than number are read as strings.
    const bool numbers = expression::isType<type::NumberType>(array.itemType());
    expression::ValueArray elements;
    elements.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const GenericValue element = arrayMember(output, i);
        if (numbers) {
            const std::optional<float> number = toNumber(element);
            if (!number) {
                error.message = "value must be an array of numbers";
                return std::nullopt;
            }
            // Numbers are read as float and then widened, so 0.1 is stored as about 0.10000000149.
            elements.emplace_back(static_cast<double>(*number));
        } else {
            std::optional<std::string> text = toString(element);
            if (!text) {
                error.message = "value must be an array of strings";
                return std::nullopt;
            }
            elements.emplace_back(std::move(*text));
        }
    }
    // Typed as the property's array type, also when empty.
    return ExpressionPtr(std::make_unique<expression::Literal>(array, std::move(elements)));
}

} // namespace

// Picks the converter by the expression type and wraps its result as a literal. convertTokens
// matters only to strings, formatted text and images; the other types ignore it.
std::optional<ExpressionPtr> convertStopOutput(const ValueType& type, const GenericValue& output,
                                               ConversionError& error, bool convertTokens) {
    using expression::isType;
    if (isType<type::NumberType>(type)) {
        const auto number = convert<float>(output, error);
        return number ? literal(static_cast<double>(*number)) : std::nullopt;
    }
    if (isType<type::BooleanType>(type)) {
        const auto boolean = convert<bool>(output, error);
        return boolean ? literal(*boolean) : std::nullopt;
    }
    if (isType<type::ColorType>(type)) {
        const auto color = convert<Color>(output, error);
        return color ? literal(*color) : std::nullopt;
    }
    if (isType<type::PaddingType>(type)) {
        const auto padding = convert<Padding>(output, error);
        return padding ? literal(*padding) : std::nullopt;
    }
    if (isType<type::VariableAnchorOffsetCollectionType>(type)) {
        auto offsets = convert<VariableAnchorOffsetCollection>(output, error);
        return offsets ? literal(std::move(*offsets)) : std::nullopt;
    }
    if (const auto* array = std::get_if<type::Array>(&type)) {
        return arrayOutput(*array, output, error);
    }
    // These three share the plain string reader and differ only in what the text is wrapped in.
    if (isType<type::StringType>(type) || isType<type::FormattedType>(type) ||
        isType<type::ImageType>(type)) {
        std::optional<std::string> text = convert<std::string>(output, error);
        if (!text) {
            return std::nullopt;
        }
        if (isType<type::StringType>(type)) {
            return convertTokens ? convertTokenStringToExpression(*text) : builder::literal(std::move(*text));
        }
        if (isType<type::FormattedType>(type)) {
            if (convertTokens) {
                return convertTokenStringToFormatExpression(*text);
            }
            // Without tokens the whole text becomes one section, with its other fields left at
            // their defaults.
            expression::FormattedSection section;
            section.text = std::move(*text);
            return literal(
                expression::Formatted(std::vector<expression::FormattedSection>{std::move(section)}));
        }
        if (convertTokens) {
            return convertTokenStringToImageExpression(*text);
        }
        return literal(expression::Image(std::move(*text), false));
    }
    // No style property has another type.
    error.message = "unsupported function type";
    return std::nullopt;
}

ExpressionPtr convertFunctionDefault(const GenericValue& value, const ValueType& type,
                                     ConversionError& error) {
    // Unlike the other members, a default written as null is there, and refused.
    const std::optional<GenericValue> member = objectMember(value, "default");
    if (!member) {
        return nullptr;
    }
    // Tokens are off here whatever the function's stops use, so a default of "{name}" stays that
    // literal text.
    auto converted = convertStopOutput(type, *member, error, false);
    return converted ? std::move(*converted) : nullptr;
}

// A null base counts as absent, unlike a null default. No range is checked, so zero and negative
// bases pass through.
std::optional<double> convertFunctionBase(const GenericValue& value, ConversionError& error) {
    const std::optional<GenericValue> member = presentMember(value, "base");
    if (!member) {
        return 1.0;
    }
    const std::optional<float> base = toNumber(*member);
    if (!base) {
        error.message = "function base must be a number";
        return std::nullopt;
    }
    return static_cast<double>(*base);
}

// Infinities are accepted, since they still order correctly. NaN compares false with everything
// and would break the ordering that the stop maps rely on.
std::optional<float> convertStopKey(const GenericValue& value, ConversionError& error) {
    std::optional<float> key = convert<float>(value, error);
    if (key && std::isnan(*key)) {
        error.message = "value must be a number";
        return std::nullopt;
    }
    return key;
}

// Keys that differ only in their fraction become equal: 2.2 and 2.7 both give 2, and -2.7 gives
// -2. The key passes through float first, so large integers can also merge: 16777217 is read as
// 16777216.
std::optional<std::int64_t> convertIntegerKey(const GenericValue& value, ConversionError& error) {
    const std::optional<float> key = convertStopKey(value, error);
    if (!key) {
        return std::nullopt;
    }
    // Converting a float outside the range of the integer is undefined; such keys saturate.
    constexpr float limit = 9223372036854775808.0f; // 2^63
    // The test includes equality because 2^63 is exact as a float but one more than the largest
    // 64-bit integer.
    if (*key >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // Here equality is left out: -2^63 is itself a valid 64-bit integer and converts exactly.
    if (*key < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(*key);
}

// Needs at least one stop, as begin() is dereferenced unchecked. Stops {5: a, 10: b} become
// {-infinity: a, 10: b}, so an input of 3 finds a instead of lying below the first key.
void lowestStopToNegativeInfinity(Stops& stops) {
    // The output is moved out before the erase, which destroys the map node holding it. Erasing
    // before inserting also keeps this correct when the lowest key is already negative infinity,
    // where an emplace would otherwise be dropped as a duplicate.
    auto lowest = std::move(stops.begin()->second);
    stops.erase(stops.begin());
    stops.emplace(-std::numeric_limits<double>::infinity(), std::move(lowest));
}

// The input is a separate expression from the one inside the guarded expression, because each node
// owns its children. It serves only the typeof test and is discarded when there is no default.
ExpressionPtr guardNumberInput(const ValueType& type, ExpressionPtr input, ExpressionPtr expression,
                               ExpressionPtr defaultValue) {
    if (!defaultValue) {
        return expression;
    }
    std::vector<expression::Case::Branch> branches;
    branches.emplace_back(builder::compare("==", builder::call("typeof", std::move(input)),
                                           builder::literal(expression::Value(std::string("number")))),
                          std::move(expression));
    return std::make_unique<expression::Case>(type, std::move(branches), std::move(defaultValue));
}

std::optional<ExpressionPtr> makeFunctionInterpolate(const ValueType& type,
                                                     expression::Interpolator interpolator,
                                                     ExpressionPtr input, Stops stops,
                                                     ConversionError& error) {
    // Nothing is parsed with this parser; it collects the errors that makeInterpolate reports, so
    // that their text can be handed on.
    expression::ExpressionParser parser;
    auto result = expression::makeInterpolate(type, std::move(interpolator), std::move(input),
                                              std::move(stops), parser);
    if (!result) {
        // Only interpolatable types get here.
        error.message = parser.errorText();
    }
    return result;
}

// The name goes in as a string literal node, so braces or other special characters in it are not
// interpreted.
ExpressionPtr getProperty(const std::string& property) {
    return builder::call("get", builder::literal(expression::Value(property)));
}

ExpressionPtr numberProperty(const std::string& property) {
    return builder::number(getProperty(property));
}

namespace {

// Puts a failing expression where a child would be null, so the case and match nodes are given no
// null output and the failure happens only when that branch is evaluated.
ExpressionPtr orReplaced(ExpressionPtr expression) {
    if (expression) {
        return expression;
    }
    return std::make_unique<expression::ErrorExpression>("replaced with default");
}

// Leaves the entry in the map with a null pointer, so a key can be taken only once.
ExpressionPtr takeStop(std::map<bool, ExpressionPtr>& stops, bool key) {
    auto it = stops.find(key);
    return it == stops.end() ? nullptr : std::move(it->second);
}

} // namespace

// Both boolean branches are built even when a stop is missing. With only {true: a} and a default
// d, true gives a, a property that is not boolean gives d, and false gives an evaluation error
// rather than d.
ExpressionPtr makeCategoricalCase(const ValueType& type, const std::string& property,
                                  std::map<bool, ExpressionPtr> stops, ExpressionPtr defaultValue) {
    std::vector<expression::Case::Branch> branches;
    for (const bool key : {true, false}) {
        // Each branch gets its own property lookup, since the comparison takes ownership of it.
        branches.emplace_back(
            builder::compare("==", getProperty(property), builder::literal(expression::Value(key))),
            orReplaced(takeStop(stops, key)));
    }
    return std::make_unique<expression::Case>(type, std::move(branches), orReplaced(std::move(defaultValue)));
}

// Unlike the boolean case, a key without a stop goes to the function's default: with {1: a, 2: b}
// and default d, an input of 3 gives d.
template <class Key>
ExpressionPtr makeCategoricalMatch(const ValueType& type, const std::string& property,
                                   std::map<Key, ExpressionPtr> stops, ExpressionPtr defaultValue) {
    typename expression::Match<Key>::Branches branches;
    for (auto& [key, output] : stops) {
        // Match branches hold shared pointers, so ownership is converted from the unique pointer
        // here; the map was passed by value and can be emptied.
        branches.emplace(key, std::shared_ptr<expression::Expression>(std::move(output)));
    }
    return expression::makeMatch<Key>(type, getProperty(property), std::move(branches),
                                      orReplaced(std::move(defaultValue)));
}

// The template body is visible only in this source file, so another key type needs its own
// instantiation here or it will not link.
template ExpressionPtr makeCategoricalMatch<std::int64_t>(const ValueType&, const std::string&,
                                                          std::map<std::int64_t, ExpressionPtr>,
                                                          ExpressionPtr);
template ExpressionPtr makeCategoricalMatch<std::string>(const ValueType&, const std::string&,
                                                         std::map<std::string, ExpressionPtr>, ExpressionPtr);

} // namespace detail

} // namespace vlr::style::conversion
