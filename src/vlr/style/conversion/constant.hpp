#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/sprite.hpp>
#include <vlr/style/types.hpp>
#include <vlr/style/variable_anchor_offset_collection.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/padding.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// Converters of the style's constant values. None of them throws: a refusal
// answers nothing and leaves its text in the error.
namespace vlr::style::conversion {

template <class T>
concept StyleEnum = std::is_enum_v<T> && requires {
    style::detail::EnumNames<T>::values;
};

template <> struct Converter<bool> {
    std::optional<bool> operator()(const GenericValue& value, ConversionError& error) const;
};

template <> struct Converter<float> {
    std::optional<float> operator()(const GenericValue& value, ConversionError& error) const;
};

template <> struct Converter<std::string> {
    std::optional<std::string> operator()(const GenericValue& value, ConversionError& error) const;
};

template <> struct Converter<Color> {
    std::optional<Color> operator()(const GenericValue& value, ConversionError& error) const;
};

// A name of the enumeration's own table, compared exactly.
template <StyleEnum T> struct Converter<T> {
    std::optional<T> operator()(const GenericValue& value, ConversionError& error) const {
        const std::optional<std::string> name = toString(value);
        if (!name) {
            error.message = "value must be a string";
            return std::nullopt;
        }
        std::optional<T> result = Enum<T>::fromName(*name);
        if (!result) {
            error.message = "value must be a valid enumeration value";
            return std::nullopt;
        }
        return result;
    }
};

// A list of names of one enumeration; the first bad element refuses the whole list.
template <StyleEnum T> struct Converter<std::vector<T>> {
    std::optional<std::vector<T>> operator()(const GenericValue& value, ConversionError& error) const {
        if (!isArray(value)) {
            error.message = "value must be an array";
            return std::nullopt;
        }
        const std::size_t length = arrayLength(value);
        std::vector<T> result;
        result.reserve(length);
        for (std::size_t i = 0; i < length; ++i) {
            std::optional<T> element = Converter<T>()(arrayMember(value, i), error);
            if (!element) {
                return std::nullopt;
            }
            result.push_back(*element);
        }
        return result;
    }
};

// Exactly N numbers.
template <std::size_t N> struct Converter<std::array<float, N>> {
    std::optional<std::array<float, N>> operator()(const GenericValue& value, ConversionError& error) const;
};

template <> struct Converter<std::array<double, 3>> {
    std::optional<std::array<double, 3>> operator()(const GenericValue& value, ConversionError& error) const;
};

template <> struct Converter<std::vector<float>> {
    std::optional<std::vector<float>> operator()(const GenericValue& value, ConversionError& error) const;
};

template <> struct Converter<std::vector<std::string>> {
    std::optional<std::vector<std::string>> operator()(const GenericValue& value,
                                                       ConversionError& error) const;
};

// A number for all four sides, or one to four numbers in the CSS order.
template <> struct Converter<Padding> {
    std::optional<Padding> operator()(const GenericValue& value, ConversionError& error) const;
};

// A flat array alternating anchor names and [x, y] offsets.
template <> struct Converter<VariableAnchorOffsetCollection> {
    std::optional<VariableAnchorOffsetCollection> operator()(const GenericValue& value,
                                                             ConversionError& error) const;
};

// One {"id", "url"} object of a style's sprite list.
template <> struct Converter<Sprite> {
    std::optional<Sprite> operator()(const GenericValue& value, ConversionError& error) const;
};

// [longitude, latitude, ...]; the longitude is not wrapped.
template <> struct Converter<LatLng> {
    std::optional<LatLng> operator()(const GenericValue& value, ConversionError& error) const;
};

extern template struct Converter<std::array<float, 2>>;
extern template struct Converter<std::array<float, 3>>;
extern template struct Converter<std::array<float, 4>>;

} // namespace vlr::style::conversion
