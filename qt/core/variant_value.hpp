#pragma once

#include <vlr/style/conversion/generic_value.hpp>

#include <QVariant>

namespace QVellora {

// The style converters' view of a Qt variant: maps are objects, lists arrays, and a QByteArray,
// a Feature or a list of them is an object whose GeoJSON the GeoJSON source takes. A string is
// never an array, and no kind converts into another: the string "1" is neither a number nor a
// boolean. Members are copies, never references into the variant.
extern const vlr::style::conversion::GenericValue::Ops variantValueOps;

inline vlr::style::conversion::GenericValue variantValue(const QVariant& value) {
    return {variantValueOps, value};
}

} // namespace QVellora
