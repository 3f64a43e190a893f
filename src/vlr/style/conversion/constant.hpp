#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/util/color.hpp>

#include <optional>

namespace vlr::style::conversion {

template <> struct Converter<Color> {
    std::optional<Color> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
