#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/image.hpp>

namespace vlr::style::conversion {

// A constant image id: a plain string, or [[id, ...], ...] as images are
// written back. The image is not available until "image" resolves it.
template <> struct Converter<expression::Image> {
    std::optional<expression::Image> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
