#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/filter.hpp>

#include <memory>
#include <optional>

namespace vlr::style::conversion {

// A layer filter in the expression syntax, or in the legacy syntax
// (["==", "class", "street"], ["in", "$type", ...], ["has", "name"], ...),
// which is rewritten into the "filter-" built-ins and kept as written.
template <> struct Converter<Filter> {
    std::optional<Filter> operator()(const GenericValue& value, ConversionError& error) const;
};

// Whether a filter is written in the expression syntax rather than the legacy one.
bool isExpressionFilter(const GenericValue& value);

// The expression a legacy filter stands for; null and undefined let every feature pass.
std::optional<std::unique_ptr<expression::Expression>> convertLegacyFilter(const GenericValue& value,
                                                                           ConversionError& error);

} // namespace vlr::style::conversion
