#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/type.hpp>
#include <vlr/style/property_expression.hpp>

#include <memory>
#include <optional>

// Legacy property functions, {"type", "property", "stops", "base", "default"},
// rewritten into expressions: zoom functions into curves over "zoom",
// property functions into curves, matches or assertions over the feature
// property, zoom-and-property functions into a zoom curve of those.
namespace vlr::style::conversion {

// The function object as an expression whose result has the given type.
std::optional<std::unique_ptr<expression::Expression>>
convertLegacyFunction(const expression::ValueType& type, const GenericValue& value, ConversionError& error,
                      bool convertTokens);

// The function as a property expression of T, carrying its "default".
// Defined for every value type a style property can take.
template <class T>
std::optional<PropertyExpression<T>>
convertFunctionToPropertyExpression(const GenericValue& value, ConversionError& error, bool convertTokens);

} // namespace vlr::style::conversion
