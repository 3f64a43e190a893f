#pragma once

#include <vlr/util/feature.hpp>

#include <cstdint>
#include <utility>

namespace vlr::style {

// A property read back by name: its JSON-like value and what kind of value it is.
class StyleProperty {
public:
    enum class Kind : std::uint8_t { Undefined = 0, Constant = 1, Expression = 2, Transition = 3 };

    StyleProperty() = default;
    StyleProperty(Value value_, Kind kind_)
        : value(std::move(value_))
        , kind(kind_) {}

    Value value;
    Kind kind = Kind::Undefined;

    friend bool operator==(const StyleProperty&, const StyleProperty&) = default;
};

} // namespace vlr::style
