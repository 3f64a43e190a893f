#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/interpolate.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <optional>
#include <string_view>

namespace vlr::style::expression::detail {

// Parses the literal-key/output pairs that follow the input of a curve expression, starting at member 3.
// The first output fixes outputType when it is still unset. Returns false once an error has been reported.
bool parseStopPairs(const conversion::GenericValue& value, std::size_t length, ExpressionParser& parser,
                    std::string_view name, std::optional<ValueType>& outputType, Stops& stops);

// Stops with the same inputs, in order, and equal outputs.
bool stopsEqual(const Stops& a, const Stops& b);

} // namespace vlr::style::expression::detail
