/*
 * Writes style values into a JSON writer supplied by the caller. Scalars call the writer directly
 * and lists write their elements by recursion, while colours, images, formatted text and
 * expressions first become a `vlr::Value` that `writeFeatureValue` walks. `PropertyValue` is the
 * usual way in: it passes whichever alternative it holds to the matching `stringify` overload.
 * Lists and objects close what they open, so a call can stand wherever one JSON value is expected,
 * such as an array element or after a key.
 */
#pragma once

#include <vlr/style/expression/formatted.hpp>
#include <vlr/style/expression/value.hpp>
#include <vlr/style/property_value.hpp>
#include <vlr/style/types.hpp>
#include <vlr/style/variable_anchor_offset_collection.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/padding.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace vlr::style::conversion {

// Writes a feature value into a JSON writer; `writeDouble(writer, number)`
// writes its doubles, so that each caller keeps its own number form.
template <class Writer, class WriteDouble>
void writeFeatureValue(Writer& writer, const vlr::Value& value, const WriteDouble& writeDouble) {
    // The branch is picked at compile time by the exact type held. The value is cast to its
    // `ValueBase` because that is the variant `std::visit` works on.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, vlr::NullValue>) {
                writer.Null();
            } else if constexpr (std::is_same_v<T, bool>) {
                writer.Bool(v);
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                // Whole numbers have their own branches so that they do not pass through a double,
                // which cannot hold every integer above 2^53.
                writer.Uint64(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                writer.Int64(v);
            } else if constexpr (std::is_same_v<T, double>) {
                writeDouble(writer, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The length is passed explicitly, so text holding a NUL byte is written whole.
                writer.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
            } else if constexpr (std::is_same_v<T, std::vector<vlr::Value>>) {
                writer.StartArray();
                for (const auto& item : v) {
                    // `writeDouble` travels down with the recursion, giving nested numbers the
                    // same form as outer ones.
                    writeFeatureValue(writer, item, writeDouble);
                }
                writer.EndArray();
            } else {
                // What is left is taken to be a map of keys to values. An alternative added to the
                // variant would land here unless it gets a branch above.
                writer.StartObject();
                for (const auto& [key, member] : v) {
                    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
                    writeFeatureValue(writer, member, writeDouble);
                }
                writer.EndObject();
            }
        },
        static_cast<const vlr::ValueBase&>(value));
}

// The writer's own floating-point form, which keeps a fraction (1 is 1.0).
struct WriteFloatingPoint {
    template <class Writer> void operator()(Writer& writer, double number) const { writer.Double(number); }
};

// Writers of style values into the style JSON writer.
template <class Writer> void stringify(Writer& writer, const Padding& padding) {
    // The sides go out as top, right, bottom, left; with no names written, their position is all
    // that tells them apart.
    writer.StartArray();
    for (float side : {padding.top, padding.right, padding.bottom, padding.left}) {
        writer.Double(side);
    }
    writer.EndArray();
}

// The list is flat, an anchor name followed by its offset pair, so two entries give four elements:
// name, [x, y], name, [x, y]. Entries keep the collection's order, and the same entries in another
// order give different text.
template <class Writer> void stringify(Writer& writer, const VariableAnchorOffsetCollection& collection) {
    writer.StartArray();
    for (const auto& entry : collection) {
        writer.String(style::Enum<style::TextVariableAnchorType>::toString(entry.anchor));
        writer.StartArray();
        writer.Double(entry.offset[0]);
        writer.Double(entry.offset[1]);
        writer.EndArray();
    }
    writer.EndArray();
}

template <class Writer> void stringify(Writer& writer, const expression::Formatted& formatted) {
    writeFeatureValue(writer, expression::toFeatureValue(expression::Value(formatted)), WriteFloatingPoint());
}

// Writers of property values, for the layout keys under which layers share
// buckets. Objects are written in their hash map's order.

template <class Writer> void stringify(Writer& writer, NullValue) {
    writer.Null();
}

// Pass text as `std::string`: a bare character pointer would select this overload, since pointer
// to `bool` is a built-in conversion and is preferred over constructing a string.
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

// The constraint keeps other types away from this overload. The enumerator's name is written, not
// its number, so renumbering an enum leaves the output as it was.
template <class Writer, class T>
requires std::is_enum_v<T>
void stringify(Writer& writer, T value) {
    writer.String(Enum<T>::toString(value));
}

template <class Writer> void stringify(Writer& writer, const Color& color) {
    writeFeatureValue(writer, color.serialize(), WriteFloatingPoint{});
}

template <class Writer> void stringify(Writer& writer, const vlr::Value& value) {
    writeFeatureValue(writer, value, WriteFloatingPoint{});
}

template <class Writer> void stringify(Writer& writer, const expression::Image& image) {
    writeFeatureValue(writer, expression::toFeatureValue(expression::Value(image)), WriteFloatingPoint{});
}

// Elements may be of any type that has an overload, including further arrays.
template <class Writer, class T, std::size_t N>
void stringify(Writer& writer, const std::array<T, N>& values) {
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

// The serialized form is written, so two separate expression objects that serialize alike give the
// same output.
template <class Writer, class T> void stringify(Writer& writer, const PropertyExpression<T>& expression) {
    writeFeatureValue(writer, expression.getExpression().serialize(), WriteFloatingPoint{});
}

// Undefined comes out as null, exactly as `NullValue` does; the output does not tell them apart.
template <class Writer> void stringify(Writer& writer, const Undefined&) {
    writer.Null();
}

// Overload resolution on the held alternative does the choosing, so a new property type needs a
// `stringify` for its constants before its `PropertyValue` can be written.
template <class Writer, class T> void stringify(Writer& writer, const PropertyValue<T>& value) {
    value.evaluate([&](const auto& alternative) { stringify(writer, alternative); });
}

} // namespace vlr::style::conversion
