/*
 * Builds one expression from stops that lie on two axes, zoom and a property's value. The
 * interval, exponential and categorical converters share convertComposite and differ in two
 * arguments: how a stop's value is read as a key, and the callback that turns one level's stops
 * into an expression over the property. Control runs from reading the base, through readLevels and
 * the callback for each level, to zoomCurve. A step that fails returns nullopt, which each caller
 * passes on at once, so a half-built function is never returned.
 */
#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/function_detail.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/expression/step.hpp>

#include <map>
#include <type_traits>

// Functions of zoom and a feature property: the stops are grouped by zoom
// level, each level becomes a property function, and the levels are joined
// by a curve over "zoom".
namespace vlr::style::conversion::detail {

namespace builder = expression::builder;
using expression::ValueType;

namespace {

// The stops of one level: numeric ones are the stops of a curve.
template <class Key>
using LevelStops = std::conditional_t<std::is_same_v<Key, double>, Stops, std::map<Key, ExpressionPtr>>;
// Ordered by zoom, so the levels are later walked from lowest to highest whatever order the stops
// were written in. Levels are told apart as floats: two zooms that round to the same float share
// one level.
template <class Key> using Levels = std::map<float, LevelStops<Key>>;

// Every stop as {"zoom", "value"} and an output; within a level the first stop of a value wins.
template <class Key, class ReadValue>
std::optional<Levels<Key>> readLevels(const ValueType& type, const GenericValue& value,
                                      ConversionError& error, ReadValue readValue) {
    // The callers have made sure that "stops" is a non-empty array.
    const GenericValue stops = *objectMember(value, "stops");
    Levels<Key> levels;
    const std::size_t length = arrayLength(stops);
    for (std::size_t i = 0; i < length; ++i) {
        // A complete stop has the form [{"zoom": 5, "value": 10}, output]; the checks below go
        // from the outside inwards, and the first one that fails decides the message.
        const GenericValue stop = arrayMember(stops, i);
        if (!isArray(stop)) {
            error.message = "function stop must be an array";
            return std::nullopt;
        }
        if (arrayLength(stop) != 2) {
            error.message = "function stop must have two elements";
            return std::nullopt;
        }
        const GenericValue input = arrayMember(stop, 0);
        if (!isObject(input)) {
            error.message = "stop input must be an object";
            return std::nullopt;
        }
        const std::optional<GenericValue> zoomMember = presentMember(input, "zoom");
        if (!zoomMember) {
            error.message = "stop input must specify zoom";
            return std::nullopt;
        }
        const std::optional<GenericValue> valueMember = presentMember(input, "value");
        if (!valueMember) {
            error.message = "stop input must specify value";
            return std::nullopt;
        }
        const std::optional<float> zoom = convertStopKey(*zoomMember, error);
        if (!zoom) {
            return std::nullopt;
        }
        std::optional<Key> key = readValue(*valueMember, error);
        if (!key) {
            return std::nullopt;
        }
        auto output = convertStopOutput(type, arrayMember(stop, 1), error, false);
        if (!output) {
            return std::nullopt;
        }
        // The level is created by its first stop. A later stop with the same zoom and value is
        // dropped by emplace, but only after its output has been converted, so a bad duplicate
        // still fails the whole function.
        levels[*zoom].emplace(std::move(*key), std::move(*output));
    }
    // As "stops" is not empty, there is at least one level here, and each level holds at least one
    // stop.
    return levels;
}

// The number passes through float before it is widened, so 0.1 becomes roughly 0.10000000149, and
// two values that differ only beyond float precision end up as one key.
std::optional<double> readNumber(const GenericValue& value, ConversionError& error) {
    const std::optional<float> number = convertStopKey(value, error);
    return number ? std::optional<double>(*number) : std::nullopt;
}

// Key is fixed for the whole function, so one stop whose value does not convert to it refuses all
// the stops, even if the others are fine.
template <class Key> std::optional<Key> readCategory(const GenericValue& value, ConversionError& error) {
    if constexpr (std::is_same_v<Key, bool>) {
        return convert<bool>(value, error);
    } else if constexpr (std::is_same_v<Key, std::int64_t>) {
        return convertIntegerKey(value, error);
    } else {
        return convert<std::string>(value, error);
    }
}

// The curve over "zoom" through the levels' expressions: linear where the
// type interpolates, else a step whose first key stays the lowest level.
std::optional<ExpressionPtr> zoomCurve(const ValueType& type, Stops levels, ConversionError& error) {
    // The function's own base is not used here; it only shapes the curves along the property. With
    // base 1, zoom 6 between levels 4 and 8 gives (6 - 4) / (8 - 4) = 0.5, an even mix of both
    // levels.
    if (isInterpolatable(type)) {
        return makeFunctionInterpolate(type, expression::ExponentialInterpolator(1.0), builder::call("zoom"),
                                       std::move(levels), error);
    }
    return builder::step(type, builder::call("zoom"), std::move(levels));
}

// Reads the base first, whatever the function type, and the levels; then builds each level's expression.
template <class Key, class ReadValue, class MakeLevel>
std::optional<ExpressionPtr> convertComposite(const ValueType& type, const GenericValue& value,
                                              ConversionError& error, ReadValue readValue,
                                              MakeLevel makeLevel) {
    // A base that does not convert therefore fails interval and categorical functions too,
    // although their callbacks ignore the number.
    const std::optional<double> base = convertFunctionBase(value, error);
    if (!base) {
        return std::nullopt;
    }
    auto levels = readLevels<Key>(type, value, error, readValue);
    if (!levels) {
        return std::nullopt;
    }
    Stops outer;
    // The stops are moved out of each level, so the levels must not be read again after this loop.
    for (auto& [zoom, stops] : *levels) {
        // Every level gets its own copy of the default.
        auto level = makeLevel(*base, std::move(stops), convertFunctionDefault(value, type, error));
        if (!level) {
            return std::nullopt;
        }
        // Widening float to double is exact, so distinct zooms stay distinct and emplace cannot
        // drop a level.
        outer.emplace(static_cast<double>(zoom), std::move(*level));
    }
    return zoomCurve(type, std::move(outer), error);
}

} // namespace

std::optional<ExpressionPtr> convertCompositeIntervalFunction(const ValueType& type,
                                                              const GenericValue& value,
                                                              ConversionError& error,
                                                              const std::string& property) {
    return convertComposite<double>(
        type, value, error, readNumber,
        [&](double, Stops stops, ExpressionPtr defaultValue) -> std::optional<ExpressionPtr> {
            // Has to happen before the stops are moved into the step. With stops at 0 and 10, an
            // input of -3 then falls to the output of the stop at 0.
            lowestStopToNegativeInfinity(stops);
            auto step = builder::step(type, numberProperty(property), std::move(stops));
            // The property is fetched twice: through numberProperty as the step's input, and
            // through getProperty for the guard, which also takes the default.
            return guardNumberInput(type, getProperty(property), std::move(step), std::move(defaultValue));
        });
}

std::optional<ExpressionPtr> convertCompositeExponentialFunction(const ValueType& type,
                                                                 const GenericValue& value,
                                                                 ConversionError& error,
                                                                 const std::string& property) {
    return convertComposite<double>(
        type, value, error, readNumber,
        [&](double base, Stops stops, ExpressionPtr defaultValue) -> std::optional<ExpressionPtr> {
            // The base takes effect here, along the property and separately within each level.
            auto curve = makeFunctionInterpolate(type, expression::ExponentialInterpolator(base),
                                                 numberProperty(property), std::move(stops), error);
            // One level without a curve ends the whole conversion, so the result must be checked
            // before it is dereferenced for the guard.
            if (!curve) {
                return std::nullopt;
            }
            return guardNumberInput(type, getProperty(property), std::move(*curve), std::move(defaultValue));
        });
}

template <class Key>
std::optional<ExpressionPtr>
convertCompositeCategoricalFunction(const ValueType& type, const GenericValue& value, ConversionError& error,
                                    const std::string& property) {
    return convertComposite<Key>(
        type, value, error, readCategory<Key>,
        [&](double, std::map<Key, ExpressionPtr> stops,
            ExpressionPtr defaultValue) -> std::optional<ExpressionPtr> {
            // A boolean level has at most two stops, one for true and one for false, and is built
            // as a case; integer and string keys go to a match.
            if constexpr (std::is_same_v<Key, bool>) {
                return makeCategoricalCase(type, property, std::move(stops), std::move(defaultValue));
            } else {
                return makeCategoricalMatch<Key>(type, property, std::move(stops), std::move(defaultValue));
            }
        });
}

// The template is defined in this source file, so other files can link only against the key types
// instantiated here. A further key type needs a line here and a fitting branch in readCategory.
template std::optional<ExpressionPtr> convertCompositeCategoricalFunction<bool>(const ValueType&,
                                                                                const GenericValue&,
                                                                                ConversionError&,
                                                                                const std::string&);
template std::optional<ExpressionPtr> convertCompositeCategoricalFunction<std::int64_t>(const ValueType&,
                                                                                        const GenericValue&,
                                                                                        ConversionError&,
                                                                                        const std::string&);
template std::optional<ExpressionPtr> convertCompositeCategoricalFunction<std::string>(const ValueType&,
                                                                                       const GenericValue&,
                                                                                       ConversionError&,
                                                                                       const std::string&);

} // namespace vlr::style::conversion::detail
