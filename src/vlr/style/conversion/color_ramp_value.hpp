#pragma once

#include <vlr/style/color_ramp_value.hpp>
#include <vlr/style/conversion/generic_value.hpp>

namespace vlr::style::conversion {

// A colour expression that reads neither feature data nor zoom; constants are refused.
template <> struct Converter<ColorRampValue> {
    std::optional<ColorRampValue> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
