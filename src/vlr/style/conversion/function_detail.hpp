#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/interpolate.hpp>
#include <vlr/style/expression/type.hpp>
#include <vlr/style/expression/value.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The steps that zoom, property and zoom-and-property functions share.
namespace vlr::style::conversion::detail {

using ExpressionPtr = std::unique_ptr<expression::Expression>;
using expression::Stops;

// The expression type a property of value type T parses and converts against:
// enumerations are strings, rotations numbers.
template <class T> expression::ValueType propertyTypeOf() {
    if constexpr (std::is_enum_v<T>) {
        return expression::type::String;
    } else if constexpr (std::is_same_v<T, Rotation>) {
        return expression::type::Number;
    } else {
        return expression::valueTypeOf<T>();
    }
}

bool isInterpolatable(const expression::ValueType& type);

// A stop's output (or a function's default) as a literal of the type; strings,
// formatted text and images become token expressions when asked.
std::optional<ExpressionPtr> convertStopOutput(const expression::ValueType& type, const GenericValue& output,
                                               ConversionError& error, bool convertTokens);

// The function's "default" as an expression, or null when it has none or it
// does not convert (its message is then left in error).
ExpressionPtr convertFunctionDefault(const GenericValue& value, const expression::ValueType& type,
                                     ConversionError& error);

// "base", 1 when absent.
std::optional<double> convertFunctionBase(const GenericValue& value, ConversionError& error);

// A numeric stop input or zoom level; NaN is refused, since it has no place among ordered keys.
std::optional<float> convertStopKey(const GenericValue& value, ConversionError& error);
// A categorical number key, truncated toward zero and held within the 64-bit range.
std::optional<std::int64_t> convertIntegerKey(const GenericValue& value, ConversionError& error);

// The lowest stop applies to every input below the second.
void lowestStopToNegativeInfinity(Stops& stops);

// E where the input is a number, D elsewhere; E itself when there is no default.
ExpressionPtr guardNumberInput(const expression::ValueType& type, ExpressionPtr input,
                               ExpressionPtr expression, ExpressionPtr defaultValue);

std::optional<ExpressionPtr> makeFunctionInterpolate(const expression::ValueType& type,
                                                     expression::Interpolator interpolator,
                                                     ExpressionPtr input, Stops stops,
                                                     ConversionError& error);

// ["get", property], exact for any name.
ExpressionPtr getProperty(const std::string& property);
ExpressionPtr numberProperty(const std::string& property);

// Categorical outputs by key; a missing branch or default fails at evaluation,
// so that the property falls back to its own default.
ExpressionPtr makeCategoricalCase(const expression::ValueType& type, const std::string& property,
                                  std::map<bool, ExpressionPtr> stops, ExpressionPtr defaultValue);
template <class Key>
ExpressionPtr makeCategoricalMatch(const expression::ValueType& type, const std::string& property,
                                   std::map<Key, ExpressionPtr> stops, ExpressionPtr defaultValue);

enum class FunctionType : std::uint8_t { Interval, Exponential, Categorical, Identity, Unsupported };

// Zoom-and-property functions, chosen by the type and the first stop's "value".
std::optional<ExpressionPtr> convertCompositeIntervalFunction(const expression::ValueType& type,
                                                              const GenericValue& value,
                                                              ConversionError& error,
                                                              const std::string& property);
std::optional<ExpressionPtr> convertCompositeExponentialFunction(const expression::ValueType& type,
                                                                 const GenericValue& value,
                                                                 ConversionError& error,
                                                                 const std::string& property);
template <class Key>
std::optional<ExpressionPtr>
convertCompositeCategoricalFunction(const expression::ValueType& type, const GenericValue& value,
                                    ConversionError& error, const std::string& property);

} // namespace vlr::style::conversion::detail
