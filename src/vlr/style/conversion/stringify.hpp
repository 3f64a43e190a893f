#pragma once

#include <vlr/style/expression/value.hpp>
#include <vlr/style/property_value.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

namespace vlr::style::conversion {

// Writers of property values into a JSON writer, for the layout keys under which layers share
// buckets. Objects are written in their hash map's order. Padding, anchor offsets and formatted
// text have their writers beside the expression values.

template <class Writer> void stringify(Writer& writer, NullValue) {
    writer.Null();
}

template <class Writer> void stringify(Writer& writer, bool value) {
    writer.Bool(value);
}

template <class Writer> void stringify(Writer& writer, float value) {
    writer.Double(static_cast<double>(value));
}

template <class Writer> void stringify(Writer& writer, double value) {
    writer.Double(value);
}

template <class Writer> void stringify(Writer& writer, const std::string& value) {
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

template <class Writer, class T>
requires std::is_enum_v<T> void stringify(Writer& writer, T value) {
    writer.String(Enum<T>::toString(value));
}

template <class Writer> void stringify(Writer& writer, const Color& color) {
    detail::writeFeatureValue(writer, color.serialize());
}

template <class Writer> void stringify(Writer& writer, const vlr::Value& value) {
    detail::writeFeatureValue(writer, value);
}

template <class Writer> void stringify(Writer& writer, const expression::Image& image) {
    detail::writeFeatureValue(writer, expression::toFeatureValue(expression::Value(image)));
}

template <class Writer, class T, std::size_t N> void stringify(Writer& writer, const std::array<T, N>& values) {
    writer.StartArray();
    for (const auto& value : values) {
        stringify(writer, value);
    }
    writer.EndArray();
}

template <class Writer, class T> void stringify(Writer& writer, const std::vector<T>& values) {
    writer.StartArray();
    for (const auto& value : values) {
        stringify(writer, value);
    }
    writer.EndArray();
}

template <class Writer, class T> void stringify(Writer& writer, const PropertyExpression<T>& expression) {
    detail::writeFeatureValue(writer, expression.getExpression().serialize());
}

template <class Writer> void stringify(Writer& writer, const Undefined&) {
    writer.Null();
}

template <class Writer, class T> void stringify(Writer& writer, const PropertyValue<T>& value) {
    value.evaluate([&](const auto& alternative) { stringify(writer, alternative); });
}

} // namespace vlr::style::conversion
