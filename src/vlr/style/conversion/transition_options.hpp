#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/transition_options.hpp>

#include <optional>

namespace vlr::style::conversion {

// {"duration": ms, "delay": ms}; other members are ignored.
template <> struct Converter<TransitionOptions> {
    std::optional<TransitionOptions> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
