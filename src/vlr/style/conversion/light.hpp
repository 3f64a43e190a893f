#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/light.hpp>

#include <memory>
#include <optional>

namespace vlr::style::conversion {

// A style's "light": a default light with the given members set. A light is neither copied nor
// moved, so it comes owned, as the style keeps it.
template <> struct Converter<std::unique_ptr<Light>> {
    std::optional<std::unique_ptr<Light>> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
