/*
 * Converts expression values to and from the forms used around them: static types, text, JSON,
 * feature values and plain C++ types. Typing, JSON writing and the feature conversion each visit
 * the underlying variant and call themselves again for the members of arrays and objects.
 * Formatted text takes a detour, as its JSON is written from its feature value. The typed
 * conversions at the end check the kind of value strictly and return nothing on a mismatch,
 * leaving any coercion or error message to the caller.
 */
#include <vlr/style/expression/value.hpp>

#include <vlr/style/conversion/stringify.hpp>

#include <cmath>
#include <limits>

namespace vlr::style::expression {

namespace {

struct TypeOf {
    ValueType operator()(const NullValue&) const { return type::Null; }
    ValueType operator()(bool) const { return type::Boolean; }
    ValueType operator()(double) const { return type::Number; }
    ValueType operator()(const std::string&) const { return type::String; }
    ValueType operator()(const Color&) const { return type::Color; }
    ValueType operator()(const VariableAnchorOffsetCollection&) const {
        return type::VariableAnchorOffsetCollection;
    }
    ValueType operator()(const Collator&) const { return type::Collator; }
    ValueType operator()(const Formatted&) const { return type::Formatted; }
    ValueType operator()(const Image&) const { return type::Image; }
    ValueType operator()(const Padding&) const { return type::Padding; }
    ValueType operator()(const ValueObject&) const { return type::Object; }
    // The first item proposes the item type and the first differing one widens it to value. So [1,
    // 2] is array<number, 2>, [1, "a"] is array<value, 2> and [] is array<value, 0>. Lengths count
    // as part of the type: [[1], [1, 2]] also widens to array<value, 2>.
    ValueType operator()(const ValueArray& array) const {
        std::optional<ValueType> itemType;
        for (const auto& item : array) {
            ValueType t = typeOf(item);
            if (!itemType) {
                itemType = std::move(t);
            } else if (*itemType != t) {
                itemType = type::Value;
                // No later item can narrow the type again.
                break;
            }
        }
        // The item type is passed as a ValueType, so a nested array is wrapped as an item instead
        // of being copied as the array itself.
        return type::Array(itemType ? std::move(*itemType) : ValueType(type::Value), array.size());
    }
};

// Writes a double as an integer only where the conversion is exact: a cast of
// a value outside the 64-bit range is undefined.
void writeNumber(JSONWriter& writer, double number) {
    // NaN and the infinities have no JSON form. They are written as bare, unquoted words, so text
    // containing them is not strict JSON.
    if (std::isnan(number)) {
        writer.RawValue("NaN", 3, rapidjson::kNumberType);
    } else if (std::isinf(number)) {
        if (number > 0) {
            writer.RawValue("Infinity", 8, rapidjson::kNumberType);
        } else {
            writer.RawValue("-Infinity", 9, rapidjson::kNumberType);
        }
    } else if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
               number < 9223372036854775808.0) {
        // The upper bound is exclusive because 2^63 is a valid double but one more than the
        // largest signed 64-bit integer; -2^63 itself fits. 3.0 is written as 3.
        writer.Int64(static_cast<std::int64_t>(number));
    } else if (std::trunc(number) == number && number >= 0 && number < 18446744073709551616.0) {
        // Covers whole numbers from 2^63 up to but not including 2^64, such as 1e19. Larger ones,
        // such as 1e20, fall through to the floating-point form.
        writer.Uint64(static_cast<std::uint64_t>(number));
    } else {
        writer.Double(number);
    }
}

// Floating-point form that keeps a fraction (1 is written 1.0).
void writeFloat(JSONWriter& writer, double number) {
    // Non-finite numbers are handled by writeNumber before it reaches its integer branches.
    if (!std::isfinite(number)) {
        writeNumber(writer, number);
    } else {
        writer.Double(number);
    }
}

// Holds only a reference to the writer, so nested values written through writeJSON continue the
// same output.
struct JSONWriterVisitor {
    JSONWriter& writer;

    void operator()(const NullValue&) const { writer.Null(); }
    void operator()(bool b) const { writer.Bool(b); }
    void operator()(double number) const { writeNumber(writer, number); }
    void operator()(const std::string& s) const { writer.String(s); }
    void operator()(const Color& color) const { writer.String(color.stringify()); }
    void operator()(const Padding& padding) const {
        // Sides go out in the order top, right, bottom, left, the same order as in the feature
        // value.
        writer.StartArray();
        writeFloat(writer, padding.top);
        writeFloat(writer, padding.right);
        writeFloat(writer, padding.bottom);
        writeFloat(writer, padding.left);
        writer.EndArray();
    }
    void operator()(const VariableAnchorOffsetCollection& collection) const {
        // A flat list that alternates anchor name and offset pair: [anchor, [x, y], anchor, [x,
        // y]].
        writer.StartArray();
        for (const auto& entry : collection) {
            writer.String(style::Enum<style::TextVariableAnchorType>::toString(entry.anchor));
            writer.StartArray();
            writeFloat(writer, entry.offset[0]);
            writeFloat(writer, entry.offset[1]);
            writer.EndArray();
        }
        writer.EndArray();
    }
    void operator()(const Formatted& formatted) const {
        // The same number rule is handed over, so that numbers inside formatted text follow
        // writeNumber as well.
        conversion::writeFeatureValue(writer, toFeatureValue(Value(formatted)), writeNumber);
    }
    void operator()(const Image& image) const {
        writer.StartObject();
        writer.Key("name");
        writer.String(image.id());
        writer.Key("available");
        writer.Bool(image.available());
        writer.EndObject();
    }
    void operator()(const Collator&) const {}
    void operator()(const ValueArray& array) const {
        writer.StartArray();
        for (const auto& item : array) {
            writeJSON(writer, item);
        }
        writer.EndArray();
    }
    void operator()(const ValueObject& object) const {
        writer.StartObject();
        for (const auto& [key, member] : object) {
            // The length is passed explicitly, so a key is not cut at an embedded zero character.
            writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
            writeJSON(writer, member);
        }
        writer.EndObject();
    }
};

// Gives a color the shape of an rgba expression: the operator name followed by the four
// components.
vlr::Value colorFeatureValue(const Color& color) {
    const auto components = color.toArray();
    return std::vector<vlr::Value>{std::string("rgba"), components[0], components[1], components[2],
                                   components[3]};
}

struct FeatureValueVisitor {
    vlr::Value operator()(const NullValue&) const { return vlr::NullValue{}; }
    // A collator has no feature form and becomes null, so it cannot be told from a real null
    // afterwards.
    vlr::Value operator()(const Collator&) const { return vlr::NullValue{}; }
    vlr::Value operator()(bool b) const { return b; }
    vlr::Value operator()(double number) const { return number; }
    vlr::Value operator()(const std::string& s) const { return s; }
    vlr::Value operator()(const Color& color) const { return colorFeatureValue(color); }
    vlr::Value operator()(const Padding& padding) const {
        return std::vector<vlr::Value>{double(padding.top), double(padding.right), double(padding.bottom),
                                       double(padding.left)};
    }
    vlr::Value operator()(const VariableAnchorOffsetCollection& collection) const {
        std::vector<vlr::Value> result;
        // Each entry adds two members, the anchor name and its offset pair.
        result.reserve(collection.size() * 2);
        for (const auto& entry : collection) {
            result.emplace_back(
                std::string(style::Enum<style::TextVariableAnchorType>::toString(entry.anchor)));
            result.emplace_back(std::vector<vlr::Value>{double(entry.offset[0]), double(entry.offset[1])});
        }
        return result;
    }
    vlr::Value operator()(const Image& image) const { return image.toObject(); }
    // Rebuilds the shape of a format expression. A text section adds two members, its text and an
    // options object, while an image section adds one. Text "a" with a font scale of 2 gives
    // ["format", "a", {"font-scale": 2}].
    vlr::Value operator()(const Formatted& formatted) const {
        std::vector<vlr::Value> result{std::string("format")};
        for (const auto& section : formatted.sections()) {
            if (section.image) {
                result.emplace_back(std::vector<vlr::Value>{std::string("image"), section.image->id()});
                continue;
            }
            result.emplace_back(section.text);
            vlr::PropertyMap options;
            if (section.fontScale) {
                options.emplace("font-scale", *section.fontScale);
            }
            if (section.fontStack) {
                std::vector<vlr::Value> fonts(section.fontStack->begin(), section.fontStack->end());
                // Arrays in this form start with an operator name, so the "literal" head marks the
                // font list as data.
                options.emplace("text-font",
                                std::vector<vlr::Value>{std::string("literal"), std::move(fonts)});
            }
            if (section.textColor) {
                options.emplace("text-color", colorFeatureValue(*section.textColor));
            }
            // The options are added even when empty, so that each text is followed by exactly one
            // object.
            result.emplace_back(std::move(options));
        }
        return result;
    }
    vlr::Value operator()(const ValueArray& array) const {
        std::vector<vlr::Value> result;
        result.reserve(array.size());
        for (const auto& item : array) {
            result.push_back(toFeatureValue(item));
        }
        return result;
    }
    vlr::Value operator()(const ValueObject& object) const {
        vlr::PropertyMap result;
        for (const auto& [key, member] : object) {
            result.emplace(key, toFeatureValue(member));
        }
        return result;
    }
};

// The conversion is all or nothing: one item that is not a string, or a name the enum does not
// know, rejects the whole list. An empty array gives an empty list, not an absent one.
template <class T> std::optional<std::vector<T>> enumListOf(const Value& value) {
    const auto* array = value.getIf<ValueArray>();
    if (!array) {
        return std::nullopt;
    }
    std::vector<T> result;
    result.reserve(array->size());
    for (const auto& item : *array) {
        const auto* name = item.getIf<std::string>();
        if (!name) {
            return std::nullopt;
        }
        auto parsed = style::Enum<T>::fromName(*name);
        if (!parsed) {
            return std::nullopt;
        }
        result.push_back(*parsed);
    }
    return result;
}

template <class T, std::size_t N> std::optional<std::array<T, N>> numbersOf(const Value& value) {
    const auto* array = value.getIf<ValueArray>();
    // The length must match exactly; longer arrays are not cut and shorter ones are not padded.
    if (!array || array->size() != N) {
        return std::nullopt;
    }
    std::array<T, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto* number = (*array)[i].getIf<double>();
        if (!number) {
            return std::nullopt;
        }
        result[i] = static_cast<T>(*number);
    }
    return result;
}

// Uses the JSON number form, so whole components read as 300 in an error message and not as
// 300.000000.
std::string componentsText(double r, double g, double b, double a) {
    return stringifyJSON(Value(r)) + ", " + stringifyJSON(Value(g)) + ", " + stringifyJSON(Value(b)) + ", " +
           stringifyJSON(Value(a));
}

} // namespace

bool Value::operator==(const Value& other) const {
    // Comparing through the base type reaches the variant's own operator; without the casts this
    // operator would call itself without end.
    return static_cast<const ValueBase&>(*this) == static_cast<const ValueBase&>(other);
}

ValueType typeOf(const Value& value) {
    return std::visit(TypeOf{}, static_cast<const ValueBase&>(value));
}

// Text for display or concatenation, not JSON: a top-level string has no quotes and null is the
// empty string.
std::string stringOf(const Value& value) {
    if (const auto* s = value.getIf<std::string>()) {
        return *s;
    }
    if (const auto* image = value.getIf<Image>()) {
        return image->id();
    }
    if (value.is<NullValue>()) {
        return {};
    }
    if (const auto* formatted = value.getIf<Formatted>()) {
        return formatted->toString();
    }
    if (const auto* color = value.getIf<Color>()) {
        return color->stringify();
    }
    if (const auto* collection = value.getIf<VariableAnchorOffsetCollection>()) {
        return collection->toString();
    }
    // The remaining kinds use their JSON text: the number 1 gives 1, and an array holding the
    // string a gives ["a"], with the quotes kept inside.
    return stringifyJSON(value);
}

void writeJSON(JSONWriter& writer, const Value& value) {
    std::visit(JSONWriterVisitor{writer}, static_cast<const ValueBase&>(value));
}

std::string stringifyJSON(const Value& value) {
    rapidjson::StringBuffer buffer;
    JSONWriter writer(buffer);
    writeJSON(writer, value);
    return std::string(buffer.GetString(), buffer.GetSize());
}

vlr::Value toFeatureValue(const Value& value) {
    return std::visit(FeatureValueVisitor{}, static_cast<const ValueBase&>(value));
}

// Not an exact inverse of toFeatureValue: a color goes out as an rgba array and comes back as a
// plain array, not as a color.
Value fromFeatureValue(const vlr::Value& value) {
    return std::visit(
        [](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, vlr::NullValue>) {
                // The bool test must come before the arithmetic one, because bool counts as
                // arithmetic and true would otherwise turn into 1.
                return Null;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_arithmetic_v<T>) {
                // Expression values have a single number type, so integers beyond 2^53 may lose
                // precision here.
                return static_cast<double>(v);
            } else if constexpr (std::is_same_v<T, std::vector<vlr::Value>>) {
                ValueArray result;
                result.reserve(v.size());
                for (const auto& item : v) {
                    result.push_back(fromFeatureValue(item));
                }
                return result;
            } else {
                // Only the keyed map is left at this point, and its members are converted one by
                // one.
                ValueObject result;
                for (const auto& [key, member] : v) {
                    result.emplace(key, fromFeatureValue(member));
                }
                return result;
            }
        },
        static_cast<const vlr::ValueBase&>(value));
}

Value fromFeatureValue(vlr::Value&& value) {
    // Moves a top-level string out and leaves the source string unspecified. Other kinds take the
    // copying overload, including strings nested in arrays or objects.
    if (auto* text = value.getIf<std::string>()) {
        return std::move(*text);
    }
    return fromFeatureValue(static_cast<const vlr::Value&>(value));
}

// Returns either the color or the message for the first range that fails, with r, g and b tested
// before a. All bounds are inclusive.
std::variant<Color, std::string> rgbaError(double r, double g, double b, double a) {
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
        return "Invalid rgba value [" + componentsText(r, g, b, a) +
               "]: 'r', 'g', and 'b' must be between 0 and 255.";
    }
    if (a < 0 || a > 1) {
        return "Invalid rgba value [" + componentsText(r, g, b, a) + "]: 'a' must be between 0 and 1.";
    }
    // Channels are scaled to 0..1 and multiplied by alpha: r = 255 with a = 0.5 gives a red of
    // 0.5, not 1.
    return Color(float(r / 255 * a), float(g / 255 * a), float(b / 255 * a), float(a));
}

// This conversion and the next accept every value, so their result is never absent.
template <> std::optional<Value> valueAs<Value>(const Value& value) {
    return value;
}

template <> std::optional<vlr::Value> valueAs<vlr::Value>(const Value& value) {
    return toFeatureValue(value);
}

// No truthiness is applied: the number 1 and the string "true" both give nothing.
template <> std::optional<bool> valueAs<bool>(const Value& value) {
    if (const auto* b = value.getIf<bool>()) {
        return *b;
    }
    return std::nullopt;
}

template <> std::optional<float> valueAs<float>(const Value& value) {
    if (const auto* number = value.getIf<double>()) {
        // Narrows to float, so a number such as 0.1 becomes the nearest float; the double version
        // below keeps it unchanged.
        return static_cast<float>(*number);
    }
    return std::nullopt;
}

template <> std::optional<double> valueAs<double>(const Value& value) {
    if (const auto* number = value.getIf<double>()) {
        return *number;
    }
    return std::nullopt;
}

// Unlike stringOf, this does not turn numbers, colors or images into text.
template <> std::optional<std::string> valueAs<std::string>(const Value& value) {
    if (const auto* s = value.getIf<std::string>()) {
        return *s;
    }
    return std::nullopt;
}

// A string is not parsed as a color here, so a color name gives nothing.
template <> std::optional<Color> valueAs<Color>(const Value& value) {
    if (const auto* color = value.getIf<Color>()) {
        return *color;
    }
    return std::nullopt;
}

// A single number or an array of four numbers is not accepted; the value must already be a
// padding.
template <> std::optional<Padding> valueAs<Padding>(const Value& value) {
    if (const auto* padding = value.getIf<Padding>()) {
        return *padding;
    }
    return std::nullopt;
}

template <>
std::optional<VariableAnchorOffsetCollection> valueAs<VariableAnchorOffsetCollection>(const Value& value) {
    if (const auto* collection = value.getIf<VariableAnchorOffsetCollection>()) {
        return *collection;
    }
    return std::nullopt;
}

// Plain strings are not wrapped into formatted text.
template <> std::optional<Formatted> valueAs<Formatted>(const Value& value) {
    if (const auto* formatted = value.getIf<Formatted>()) {
        return *formatted;
    }
    return std::nullopt;
}

template <> std::optional<Image> valueAs<Image>(const Value& value) {
    if (const auto* image = value.getIf<Image>()) {
        return *image;
    }
    return std::nullopt;
}

template <> std::optional<Collator> valueAs<Collator>(const Value& value) {
    if (const auto* collator = value.getIf<Collator>()) {
        return *collator;
    }
    return std::nullopt;
}

// Needs an array of exactly three numbers, passed on in their array order.
template <> std::optional<LightPosition> valueAs<LightPosition>(const Value& value) {
    auto numbers = numbersOf<float, 3>(value);
    if (!numbers) {
        return std::nullopt;
    }
    return LightPosition((*numbers)[0], (*numbers)[1], (*numbers)[2]);
}

template <> std::optional<Rotation> valueAs<Rotation>(const Value& value) {
    if (const auto* number = value.getIf<double>()) {
        return Rotation(static_cast<float>(*number));
    }
    return std::nullopt;
}

template <> std::optional<std::array<double, 3>> valueAs<std::array<double, 3>>(const Value& value) {
    return numbersOf<double, 3>(value);
}

template <> std::optional<std::array<float, 2>> valueAs<std::array<float, 2>>(const Value& value) {
    return numbersOf<float, 2>(value);
}

template <> std::optional<std::array<float, 4>> valueAs<std::array<float, 4>>(const Value& value) {
    return numbersOf<float, 4>(value);
}

// Takes any length, including zero, but a single item that is not a number rejects the whole
// array.
template <> std::optional<std::vector<float>> valueAs<std::vector<float>>(const Value& value) {
    const auto* array = value.getIf<ValueArray>();
    if (!array) {
        return std::nullopt;
    }
    std::vector<float> result;
    result.reserve(array->size());
    for (const auto& item : *array) {
        const auto* number = item.getIf<double>();
        if (!number) {
            return std::nullopt;
        }
        result.push_back(static_cast<float>(*number));
    }
    return result;
}

// Items must already be strings; one of another kind rejects the whole array.
template <> std::optional<std::vector<std::string>> valueAs<std::vector<std::string>>(const Value& value) {
    const auto* array = value.getIf<ValueArray>();
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    result.reserve(array->size());
    for (const auto& item : *array) {
        const auto* s = item.getIf<std::string>();
        if (!s) {
            return std::nullopt;
        }
        result.push_back(*s);
    }
    return result;
}

template <>
std::optional<std::vector<TextVariableAnchorType>>
valueAs<std::vector<TextVariableAnchorType>>(const Value& value) {
    return enumListOf<TextVariableAnchorType>(value);
}

template <>
std::optional<std::vector<TextWritingModeType>>
valueAs<std::vector<TextWritingModeType>>(const Value& value) {
    return enumListOf<TextWritingModeType>(value);
}

// The static types below say what an expression must produce for a given C++ type. float and
// double share the number type because expression values store only doubles.
template <> ValueType valueTypeOf<bool>() {
    return type::Boolean;
}
template <> ValueType valueTypeOf<float>() {
    return type::Number;
}
template <> ValueType valueTypeOf<double>() {
    return type::Number;
}
template <> ValueType valueTypeOf<std::string>() {
    return type::String;
}
template <> ValueType valueTypeOf<Color>() {
    return type::Color;
}
template <> ValueType valueTypeOf<Padding>() {
    return type::Padding;
}
template <> ValueType valueTypeOf<VariableAnchorOffsetCollection>() {
    return type::VariableAnchorOffsetCollection;
}
template <> ValueType valueTypeOf<Formatted>() {
    return type::Formatted;
}
template <> ValueType valueTypeOf<Image>() {
    return type::Image;
}
template <> ValueType valueTypeOf<Value>() {
    return type::Value;
}
// The length of 3 matches what the conversion to LightPosition demands, so another fixed length
// already fails the subtype test.
template <> ValueType valueTypeOf<LightPosition>() {
    return type::Array(type::Number, 3);
}
template <> ValueType valueTypeOf<std::array<float, 2>>() {
    return type::Array(type::Number, 2);
}
template <> ValueType valueTypeOf<std::array<float, 4>>() {
    return type::Array(type::Number, 4);
}
// Matches the type that typeOf reports for the array built by toExpressionValue at the end.
template <> ValueType valueTypeOf<std::array<double, 4>>() {
    return type::Array(type::Number, 4);
}
// Without a length the type admits number arrays of any size, as the conversion to a vector does.
template <> ValueType valueTypeOf<std::vector<float>>() {
    return type::Array(type::Number);
}
template <> ValueType valueTypeOf<std::vector<std::string>>() {
    return type::Array(type::String);
}
// Enum names are plain strings to the type system. An unknown name passes the type check and is
// only turned down when valueAs looks it up.
template <> ValueType valueTypeOf<std::vector<TextVariableAnchorType>>() {
    return type::Array(type::String);
}
template <> ValueType valueTypeOf<std::vector<TextWritingModeType>>() {
    return type::Array(type::String);
}
// Value items allow mixed arrays, such as [1, "a"].
template <> ValueType valueTypeOf<std::vector<Value>>() {
    return type::Array(type::Value);
}

template <> Value toExpressionValue<std::array<double, 4>>(const std::array<double, 4>& value) {
    // Keeps the four numbers in order as separate values, giving an array<number, 4>.
    return ValueArray{value[0], value[1], value[2], value[3]};
}

} // namespace vlr::style::expression
