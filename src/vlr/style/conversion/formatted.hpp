#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/formatted.hpp>

namespace vlr::style::conversion {

// A constant text field: a plain string, or an array of sections, each
// [text, {options}] or [["image", id]].
template <> struct Converter<expression::Formatted> {
    std::optional<expression::Formatted> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
