/*
 * Turns style property values back into plain `vlr::Value` data, so that a layer's properties can
 * be read. `serialize` sorts a value into undefined, expression or constant; an expression writes
 * itself, while a constant goes through the `detail::ConstantWriter` specialization for its type.
 * That writer supplies both the data and, through `asExpression`, the kind the result is reported
 * under. The array and vector writers call the writer of their element type, so a new element type
 * needs only a specialization of its own.
 */
#pragma once

#include <vlr/style/color_ramp_value.hpp>
#include <vlr/style/expression/formatted.hpp>
#include <vlr/style/expression/image.hpp>
#include <vlr/style/position.hpp>
#include <vlr/style/property_value.hpp>
#include <vlr/style/rotation.hpp>
#include <vlr/style/style_property.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/style/types.hpp>
#include <vlr/style/variable_anchor_offset_collection.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/padding.hpp>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

namespace vlr::style::conversion {

namespace detail {

// A constant as it is read back, and whether it reads back as an expression: colours, paddings
// and anchor offsets are written in their expression forms.
template <class T> struct ConstantWriter {
    static constexpr bool asExpression = false;
    static vlr::Value write(const T& value) {
        // The name is copied into a `std::string`, so the result owns its text.
        if constexpr (std::is_enum_v<T>) {
            return std::string(Enum<T>::toString(value));
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
            // Widening is exact, so a float shows its own rounding: 0.1f reads back as about
            // 0.10000000149, not 0.1.
            return static_cast<double>(value);
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
            return value;
        } else {
            // The condition depends on `T` so that it is tested only when this branch is
            // instantiated; a plain `false` could be rejected even with no such type in use.
            static_assert(sizeof(T) == 0, "no read-back form for this property type");
        }
    }
};

// The whole list is reported as a constant whatever its element type, since the element's own
// `asExpression` is not consulted. Nested arrays work by recursion.
template <class T, std::size_t N> struct ConstantWriter<std::array<T, N>> {
    static constexpr bool asExpression = false;
    static vlr::Value write(const std::array<T, N>& values) {
        ValueArray result;
        result.reserve(N);
        for (const auto& value : values) {
            result.push_back(ConstantWriter<T>::write(value));
        }
        return result;
    }
};

// An empty vector reads back as an empty array, which stays distinct from an undefined property.
template <class T> struct ConstantWriter<std::vector<T>> {
    static constexpr bool asExpression = false;
    static vlr::Value write(const std::vector<T>& values) {
        ValueArray result;
        result.reserve(values.size());
        for (const auto& value : values) {
            result.push_back(ConstantWriter<T>::write(value));
        }
        return result;
    }
};

template <> struct ConstantWriter<expression::Image> {
    static constexpr bool asExpression = false;
    static vlr::Value write(const expression::Image& image) { return image.toObject(); }
};

template <> struct ConstantWriter<expression::Formatted> {
    static constexpr bool asExpression = false;
    static vlr::Value write(const expression::Formatted& formatted) { return formatted.toObject(); }
};

template <> struct ConstantWriter<Rotation> {
    static constexpr bool asExpression = false;
    static vlr::Value write(const Rotation& rotation) { return rotation.getAngle(); }
};

// Readers find the parts by index, so the order radial, azimuthal, polar must stay.
template <> struct ConstantWriter<LightPosition> {
    static constexpr bool asExpression = false;
    static vlr::Value write(const LightPosition& position) {
        return ValueArray{static_cast<double>(position.radial), static_cast<double>(position.azimuthal),
                          static_cast<double>(position.polar)};
    }
};

template <> struct ConstantWriter<Color> {
    static constexpr bool asExpression = true;
    static vlr::Value write(const Color& color) { return color.serialize(); }
};

template <> struct ConstantWriter<Padding> {
    static constexpr bool asExpression = true;
    static vlr::Value write(const Padding& padding) { return padding.serialize(); }
};

template <> struct ConstantWriter<VariableAnchorOffsetCollection> {
    static constexpr bool asExpression = true;
    static vlr::Value write(const VariableAnchorOffsetCollection& collection) {
        return collection.serialize();
    }
};

} // namespace detail

// A property value as a layer's getProperty reports it.
template <class T> StyleProperty serialize(const PropertyValue<T>& value) {
    // A constant is what remains after the two tests, so `asConstant` is reached only when the
    // value is neither undefined nor an expression.
    if (value.isUndefined()) {
        return {};
    }
    if (value.isExpression()) {
        return {value.asExpression().getExpression().serialize(), StyleProperty::Kind::Expression};
    }
    using Writer = detail::ConstantWriter<T>;
    // The kind follows from the type alone, not from the value: a constant float 2 is reported as
    // `Constant` holding 2.0, a constant `Color` as `Expression`.
    return {Writer::write(value.asConstant()),
            Writer::asExpression ? StyleProperty::Kind::Expression : StyleProperty::Kind::Constant};
}

// A colour ramp reads back as its expression.
inline StyleProperty serialize(const ColorRampValue& value) {
    // This test has to come first, because the expression pointer is dereferenced below.
    if (value.isUndefined()) {
        return {};
    }
    return {value.getExpression()->serialize(), StyleProperty::Kind::Expression};
}

// {"duration": ms, "delay": ms} with only the fields that are set, in whole milliseconds.
vlr::Value serialize(const TransitionOptions& options);

// A "-transition" property: the options when duration or delay is set, else undefined.
StyleProperty serializeTransition(const TransitionOptions& options);

} // namespace vlr::style::conversion
