/*
 * Defines the value that expressions work on at run time: a variant over null, scalars, style
 * types, and arrays and objects that hold further values. The functions after it carry such a
 * value out of the expression language: to JSON text, to and from feature values, and to the
 * engine type T that a style property wants. There valueTypeOf names the type to parse against and
 * valueAs turns the result into T, both through explicit specialisations for a fixed set of types.
 */
#pragma once

#include <vlr/style/expression/collator.hpp>
#include <vlr/style/expression/formatted.hpp>
#include <vlr/style/expression/image.hpp>
#include <vlr/style/expression/type.hpp>
#include <vlr/style/position.hpp>
#include <vlr/style/rotation.hpp>
#include <vlr/style/types.hpp>
#include <vlr/style/variable_anchor_offset_collection.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/padding.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vlr::style::expression {

struct NullValue {
    bool operator==(const NullValue&) const = default;
};

// Declared ahead so that the array and object aliases can name it, which is what lets values nest.
class Value;
using ValueArray = std::vector<Value>;
using ValueObject = std::unordered_map<std::string, Value>;

using ValueBase = std::variant<NullValue, bool, double, std::string, Color, VariableAnchorOffsetCollection,
                               Collator, Formatted, Image, Padding, ValueArray, ValueObject>;

// The run-time value of the expression language. Copies are deep, except that
// collators share their comparison object.
class Value : public ValueBase {
public:
    using ValueBase::ValueBase;
    Value()
        : ValueBase(NullValue{}) {}

    // T must be exactly one of the variant's alternatives: is<double> works, while is<float> does
    // not compile.
    template <class T> bool is() const { return std::holds_alternative<T>(*this); }
    // Throws std::bad_variant_access when another kind is held, so test the kind first or use
    // getIf.
    template <class T> const T& get() const { return std::get<T>(*this); }
    // Null when another kind is held. The pointer leads into this value and must not outlive it.
    template <class T> const T* getIf() const { return std::get_if<T>(this); }

    // Takes precedence over the variant's own comparison. A definition that applied == to the two
    // values themselves would call itself without end.
    bool operator==(const Value& other) const;
};

// Inline, so that all files including this header share one object.
inline const Value Null = Value(NullValue{});

using JSONWriter = rapidjson::Writer<rapidjson::StringBuffer>;

ValueType typeOf(const Value& value);
std::string stringOf(const Value& value);
// Writes through the caller's writer, so a value can become part of a larger document.
void writeJSON(JSONWriter& writer, const Value& value);
std::string stringifyJSON(const Value& value);

// Feature values can hold 64-bit integers, but double is the only number kind of an expression
// value, and it is exact only for integers up to 2^53.
vlr::Value toFeatureValue(const Value& value);
Value fromFeatureValue(const vlr::Value& value);
// Takes over the text of a string rather than copying it.
Value fromFeatureValue(vlr::Value&& value);

// The colour of r, g, b in 0..255 and a in 0..1, premultiplied, or the text
// that explains which component is out of range.
std::variant<Color, std::string> rgbaError(double r, double g, double b, double a);

// The value converted to T when it has exactly T's shape.
template <class T> std::optional<T> valueAs(const Value& value);

// The expression type a style property of engine type T parses against.
template <class T> ValueType valueTypeOf();

template <class T> Value toExpressionValue(const T& value);

// Specialisations must be declared before their first use. For any other T this header offers only
// the bare declaration of the primary template.
template <> std::optional<Value> valueAs<Value>(const Value&);
template <> std::optional<vlr::Value> valueAs<vlr::Value>(const Value&);
template <> std::optional<bool> valueAs<bool>(const Value&);
template <> std::optional<float> valueAs<float>(const Value&);
template <> std::optional<double> valueAs<double>(const Value&);
template <> std::optional<std::string> valueAs<std::string>(const Value&);
template <> std::optional<Color> valueAs<Color>(const Value&);
template <> std::optional<Padding> valueAs<Padding>(const Value&);
template <>
std::optional<VariableAnchorOffsetCollection> valueAs<VariableAnchorOffsetCollection>(const Value&);
template <> std::optional<Formatted> valueAs<Formatted>(const Value&);
template <> std::optional<Image> valueAs<Image>(const Value&);
template <> std::optional<Collator> valueAs<Collator>(const Value&);
// The variant has no alternative for this type or for Rotation, so both have to be built from
// another kind of value.
template <> std::optional<LightPosition> valueAs<LightPosition>(const Value&);
template <> std::optional<Rotation> valueAs<Rotation>(const Value&);
template <> std::optional<std::array<double, 3>> valueAs<std::array<double, 3>>(const Value&);
template <> std::optional<std::array<float, 2>> valueAs<std::array<float, 2>>(const Value&);
template <> std::optional<std::array<float, 4>> valueAs<std::array<float, 4>>(const Value&);
template <> std::optional<std::vector<float>> valueAs<std::vector<float>>(const Value&);
template <> std::optional<std::vector<std::string>> valueAs<std::vector<std::string>>(const Value&);
template <>
std::optional<std::vector<TextVariableAnchorType>> valueAs<std::vector<TextVariableAnchorType>>(const Value&);
template <>
std::optional<std::vector<TextWritingModeType>> valueAs<std::vector<TextWritingModeType>>(const Value&);

template <> ValueType valueTypeOf<bool>();
template <> ValueType valueTypeOf<float>();
template <> ValueType valueTypeOf<double>();
template <> ValueType valueTypeOf<std::string>();
template <> ValueType valueTypeOf<Color>();
template <> ValueType valueTypeOf<Padding>();
template <> ValueType valueTypeOf<VariableAnchorOffsetCollection>();
template <> ValueType valueTypeOf<Formatted>();
template <> ValueType valueTypeOf<Image>();
template <> ValueType valueTypeOf<Value>();
template <> ValueType valueTypeOf<LightPosition>();
template <> ValueType valueTypeOf<std::array<float, 2>>();
template <> ValueType valueTypeOf<std::array<float, 4>>();
template <> ValueType valueTypeOf<std::array<double, 4>>();
template <> ValueType valueTypeOf<std::vector<float>>();
template <> ValueType valueTypeOf<std::vector<std::string>>();
template <> ValueType valueTypeOf<std::vector<TextVariableAnchorType>>();
template <> ValueType valueTypeOf<std::vector<TextWritingModeType>>();
template <> ValueType valueTypeOf<std::vector<Value>>();

// Four doubles are no alternative of the variant, so they need a conversion of their own.
template <> Value toExpressionValue<std::array<double, 4>>(const std::array<double, 4>& value);

} // namespace vlr::style::expression
