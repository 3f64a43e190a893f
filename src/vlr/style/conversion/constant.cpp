/*
 * Converts constant style values, with one Converter specialisation for each target type. Each
 * checks the shape of the generic value, reads its parts with helpers such as toNumber and
 * toString, and returns either the finished value or nullopt with a message in error. The
 * converters keep no state, so they can be called in any order. Some build on others, as padding
 * does on the float vector; where an inner converter fails, the outer one replaces its message, so
 * the caller reads words that fit the whole value.
 */
#include <vlr/style/conversion/constant.hpp>

#include <cmath>
#include <span>

namespace vlr::style::conversion {

namespace {

constexpr const char* paddingMessage =
    "value must be a number or an array of numbers (between 1 and 4 elements)";

std::string fixedLengthMessage(std::size_t length) {
    return "value must be an array of " + std::to_string(length) + " numbers";
}

// Exactly N numbers read by read (toNumber or toDouble); one message for every refusal.
template <class Number, std::size_t N, class Read>
std::optional<std::array<Number, N>> fixedArray(const GenericValue& value, ConversionError& error,
                                                Read read) {
    // The length must match exactly: for N = 3 both [1, 2] and [1, 2, 3, 4] are refused before an
    // element is read.
    if (!isArray(value) || arrayLength(value) != N) {
        error.message = fixedLengthMessage(N);
        return std::nullopt;
    }
    std::array<Number, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::optional<Number> number = read(arrayMember(value, i));
        if (!number) {
            error.message = fixedLengthMessage(N);
            return std::nullopt;
        }
        result[i] = *number;
    }
    return result;
}

} // namespace

std::optional<bool> Converter<bool>::operator()(const GenericValue& value, ConversionError& error) const {
    std::optional<bool> result = toBool(value);
    if (!result) {
        error.message = "value must be a boolean";
    }
    return result;
}

std::optional<float> Converter<float>::operator()(const GenericValue& value, ConversionError& error) const {
    std::optional<float> result = toNumber(value);
    if (!result) {
        error.message = "value must be a number";
    }
    return result;
}

std::optional<std::string> Converter<std::string>::operator()(const GenericValue& value,
                                                              ConversionError& error) const {
    std::optional<std::string> result = toString(value);
    if (!result) {
        error.message = "value must be a string";
    }
    return result;
}

std::optional<Color> Converter<Color>::operator()(const GenericValue& value, ConversionError& error) const {
    // Declared outside the call because the returned view may point into it; it has to live until
    // the colour has been parsed.
    std::string scratch;
    const std::optional<std::string_view> text = toStringView(value, scratch);
    if (!text) {
        error.message = "value must be a string";
        return std::nullopt;
    }
    std::optional<Color> color = Color::parse(*text);
    if (!color) {
        error.message = "value must be a valid color";
        return std::nullopt;
    }
    return color;
}

template <std::size_t N>
std::optional<std::array<float, N>>
Converter<std::array<float, N>>::operator()(const GenericValue& value, ConversionError& error) const {
    return fixedArray<float, N>(value, error, [](const GenericValue& element) { return toNumber(element); });
}

// The member template is defined in this source file, so these are the float lengths other files
// can link against; another length needs its own line here.
template struct Converter<std::array<float, 2>>;
template struct Converter<std::array<float, 3>>;
template struct Converter<std::array<float, 4>>;

std::optional<std::array<double, 3>>
Converter<std::array<double, 3>>::operator()(const GenericValue& value, ConversionError& error) const {
    return fixedArray<double, 3>(value, error, [](const GenericValue& element) { return toDouble(element); });
}

std::optional<std::vector<float>> Converter<std::vector<float>>::operator()(const GenericValue& value,
                                                                            ConversionError& error) const {
    if (!isArray(value)) {
        error.message = "value must be an array";
        return std::nullopt;
    }
    // An empty array is accepted and gives an empty vector; a caller that needs elements has to
    // check the length itself, as the padding converter does.
    const std::size_t length = arrayLength(value);
    std::vector<float> result;
    result.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::optional<float> number = toNumber(arrayMember(value, i));
        if (!number) {
            error.message = "value must be an array of numbers";
            return std::nullopt;
        }
        result.push_back(*number);
    }
    return result;
}

std::optional<std::vector<std::string>>
Converter<std::vector<std::string>>::operator()(const GenericValue& value, ConversionError& error) const {
    if (!isArray(value)) {
        error.message = "value must be an array";
        return std::nullopt;
    }
    const std::size_t length = arrayLength(value);
    std::vector<std::string> result;
    result.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // A single element that is not a string refuses the whole list; the strings gathered so
        // far are discarded.
        std::optional<std::string> text = toString(arrayMember(value, i));
        if (!text) {
            error.message = "value must be an array of strings";
            return std::nullopt;
        }
        result.push_back(std::move(*text));
    }
    return result;
}

std::optional<Padding> Converter<Padding>::operator()(const GenericValue& value,
                                                      ConversionError& error) const {
    if (isArray(value)) {
        const std::size_t length = arrayLength(value);
        // Checked before the elements are converted, since the vector converter would accept an
        // empty array or one of any length.
        if (length >= 1 && length <= 4) {
            if (auto numbers = convert<std::vector<float>>(value, error)) {
                return Padding(std::span<const float>(*numbers));
            }
        }
    } else if (const std::optional<float> all = toNumber(value)) {
        return Padding(*all);
    }
    // Reached by a value that is neither array nor number, by an array of the wrong length, and by
    // one with an element that is not a number. In the last case this replaces the vector
    // converter's message.
    error.message = paddingMessage;
    return std::nullopt;
}

std::optional<VariableAnchorOffsetCollection>
Converter<VariableAnchorOffsetCollection>::operator()(const GenericValue& value,
                                                      ConversionError& error) const {
    if (!isArray(value)) {
        error.message = "value must be an array";
        return std::nullopt;
    }
    // The list is flat, with anchors and offsets in turn: ["top", [0, 1], "left", [2, 0]] has
    // length 4 and gives two entries, kept in the order written.
    const std::size_t length = arrayLength(value);
    // The even length is what keeps the read at i + 1 inside the array. An empty list is refused
    // too.
    if (length == 0 || length % 2 != 0) {
        error.message = "array must contain an even number of elements";
        return std::nullopt;
    }
    std::vector<AnchorOffsetPair> entries;
    entries.reserve(length / 2);
    for (std::size_t i = 0; i < length; i += 2) {
        const std::optional<TextVariableAnchorType> anchor =
            convert<TextVariableAnchorType>(arrayMember(value, i), error);
        if (!anchor) {
            // Overwrites whatever the anchor's own converter reported.
            error.message = "anchor must be a valid anchor value";
            return std::nullopt;
        }
        const GenericValue offset = arrayMember(value, i + 1);
        if (!isArray(offset)) {
            error.message = "anchor offset must be an array";
            return std::nullopt;
        }
        if (arrayLength(offset) != 2) {
            error.message = "anchor offset must have two elements";
            return std::nullopt;
        }
        const std::optional<float> x = toNumber(arrayMember(offset, 0));
        const std::optional<float> y = toNumber(arrayMember(offset, 1));
        if (!x || !y) {
            error.message = "anchor offset must have two numbers";
            return std::nullopt;
        }
        entries.push_back({*anchor, {*x, *y}});
    }
    return VariableAnchorOffsetCollection(std::move(entries));
}

std::optional<Sprite> Converter<Sprite>::operator()(const GenericValue& value, ConversionError& error) const {
    // A member written as null is as good as missing.
    const std::optional<GenericValue> id = objectMember(value, "id");
    if (!id || isUndefined(*id)) {
        error.message = "id must be defined for sprite object";
        return std::nullopt;
    }
    const std::optional<GenericValue> url = objectMember(value, "url");
    if (!url || isUndefined(*url)) {
        error.message = "url must be defined for sprite object";
        return std::nullopt;
    }
    // Only presence is required above: a member that toString cannot read becomes an empty string
    // here and does not fail the conversion.
    return Sprite(toString(*id).value_or(""), toString(*url).value_or(""));
}

std::optional<LatLng> Converter<LatLng>::operator()(const GenericValue& value, ConversionError& error) const {
    // Further elements, such as an altitude, are allowed and ignored.
    if (!isArray(value) || arrayLength(value) < 2) {
        error.message = "coordinate array must contain numeric longitude and latitude values";
        return std::nullopt;
    }
    // The array puts longitude first while LatLng takes latitude first, so [13.5, 52.25] becomes
    // LatLng(52.25, 13.5).
    const std::optional<double> latitude = toDouble(arrayMember(value, 1));
    const std::optional<double> longitude = toDouble(arrayMember(value, 0));
    if (!latitude || !longitude) {
        error.message = "coordinate array must contain numeric longitude and latitude values";
        return std::nullopt;
    }
    // Values that the coordinate would refuse by throwing are refused here
    // with its own words: a converter answers every bad input with a message.
    if (std::isnan(*latitude)) {
        error.message = "latitude must not be NaN";
        return std::nullopt;
    }
    // NaN compares false with everything and would slip through this test, hence the separate
    // check before it. An infinite latitude is caught here, which is why only longitude has a test
    // for infinity.
    if (std::abs(*latitude) > 90.0) {
        error.message = "coordinate latitude must be between -90 and 90";
        return std::nullopt;
    }
    if (std::isnan(*longitude)) {
        error.message = "longitude must not be NaN";
        return std::nullopt;
    }
    // A finite longitude has no range check: 190 is passed on unchanged.
    if (std::isinf(*longitude)) {
        error.message = "longitude must not be infinite";
        return std::nullopt;
    }
    return LatLng(*latitude, *longitude);
}

} // namespace vlr::style::conversion
