#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/transition_options.hpp>

namespace vlr::style::conversion {

// {"duration": ms, "delay": ms}, both optional.
template <> struct Converter<TransitionOptions> {
    std::optional<TransitionOptions> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
