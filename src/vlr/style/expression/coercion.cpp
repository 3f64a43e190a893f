/*
 * Converts values between style types, both as an expression node and as a direct call on one
 * constant. A type selects one converter function, which returns either the converted value or an
 * error that describes the bad input. The node tries its inputs in order until one converts, so a
 * failed conversion is a reason to go on, while an input that fails to evaluate ends the attempt.
 * Formatted and image targets have no operator name here and are serialized in a form of their
 * own.
 */
#include <vlr/style/expression/coercion.hpp>

#include <vlr/style/conversion/generic_value.hpp>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace vlr::style::expression {

using namespace conversion;

// Reads the longest number at the start of the text and ignores what follows, so "12px" gives 12
// and " -3" gives -3. Text with no leading number, such as "px", gives nothing.
std::optional<double> parseNumberPrefix(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        // The sign is taken off here and put back at the end, because from_chars accepts no plus
        // sign and the hexadecimal branch must see the "0x" first.
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a minus sign of its own; a second sign, or one after
    // "0x", starts no number.
    float number = 0;
    // Starts as a failure, so a "0x" with no attempt at digits after it is handled like one whose
    // digits could not be read.
    std::from_chars_result result{p, std::errc::invalid_argument};
    if (p != end && *p == '-') {
        return std::nullopt;
    }
    // The prefix is skipped by hand because from_chars does not accept "0x" itself: "0x1A" parses
    // "1A" and gives 26.
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (end - p > 2 && p[2] != '-') {
            result = std::from_chars(p + 2, end, number, std::chars_format::hex);
        }
        if (result.ec == std::errc::invalid_argument) {
            // "0x" without hexadecimal digits reads as the zero before it.
            number = 0;
            result = {p + 1, std::errc{}};
        }
    } else {
        result = std::from_chars(p, end, number, std::chars_format::general);
    }
    // This also catches numbers out of range for float, so "1e50" gives nothing, not infinity.
    if (result.ec != std::errc{}) {
        return std::nullopt;
    }
    // The number was read as a float, so the double carries float precision only: "16777217" gives
    // 16777216.
    return negative ? -double(number) : double(number);
}

namespace {

EvaluationError failure(std::string message) {
    return EvaluationError{std::move(message)};
}

// Has a result for every value: null, zero, empty text and unavailable images are false, and types
// not tested here, such as arrays and colors, are true.
EvaluationResult toBoolean(const Value& v) {
    if (v.is<NullValue>()) {
        return false;
    }
    if (const auto* b = v.getIf<bool>()) {
        return *b;
    }
    if (const auto* n = v.getIf<double>()) {
        return *n != 0;
    }
    if (const auto* s = v.getIf<std::string>()) {
        return !s->empty();
    }
    if (const auto* image = v.getIf<Image>()) {
        return image->available();
    }
    return true;
}

// Null counts as 0, while booleans, arrays and text without a number prefix fail with a message
// that quotes the value.
EvaluationResult toNumber(const Value& v) {
    if (v.is<NullValue>()) {
        return 0.0;
    }
    if (const auto* n = v.getIf<double>()) {
        return *n;
    }
    if (const auto* s = v.getIf<std::string>()) {
        if (auto number = parseNumberPrefix(*s)) {
            return *number;
        }
    }
    return failure("Could not convert " + stringifyJSON(v) + " to number.");
}

// Accepts a color as it is, a text that parses as one, or an array of three or four numbers.
EvaluationResult toColor(const Value& v) {
    if (v.is<Color>()) {
        return v;
    }
    if (const auto* s = v.getIf<std::string>()) {
        if (auto color = Color::parse(*s)) {
            return *color;
        }
        return failure("Could not parse color from value '" + *s + "'");
    }
    if (const auto* array = v.getIf<ValueArray>()) {
        bool numbers = array->size() == 3 || array->size() == 4;
        for (const auto& item : *array) {
            // Once an item is not a number the flag stays false, which makes the unchecked
            // get<double> calls below valid.
            numbers = numbers && item.is<double>();
        }
        if (!numbers) {
            return failure("Invalid rbga value " + stringifyJSON(v) +
                           ": expected an array containing either three or four numeric values.");
        }
        // A missing fourth number means fully opaque, so [255, 0, 0] is read with an alpha of 1.
        const double a = array->size() == 4 ? (*array)[3].get<double>() : 1.0;
        auto result =
            rgbaError((*array)[0].get<double>(), (*array)[1].get<double>(), (*array)[2].get<double>(), a);
        // rgbaError yields either a message or a color, and the message has to be ruled out before
        // the color is taken.
        if (auto* error = std::get_if<std::string>(&result)) {
            return failure(std::move(*error));
        }
        return std::get<Color>(result);
    }
    return failure("Could not parse color from value '" + stringifyJSON(v) + "'");
}

// A single number becomes a padding by itself; an array must hold one to four numbers, so an empty
// one fails.
EvaluationResult toPadding(const Value& v) {
    if (v.is<Padding>()) {
        return v;
    }
    if (const auto* n = v.getIf<double>()) {
        return Padding(float(*n));
    }
    if (const auto* array = v.getIf<ValueArray>()) {
        bool numbers = !array->empty() && array->size() <= 4;
        std::vector<float> sides;
        for (const auto& item : *array) {
            numbers = numbers && item.is<double>();
            // The flag guards get<double>: after the first item that is not a number nothing more
            // is collected, and the partial list is dropped with the error.
            if (numbers) {
                sides.push_back(float(item.get<double>()));
            }
        }
        if (!numbers) {
            return failure("Invalid padding value " + stringifyJSON(v) +
                           ": expected an array containing from one to four numeric values.");
        }
        return Padding(std::span<const float>(sides));
    }
    return failure("Could not parse padding from value '" + stringifyJSON(v) + "'");
}

// Reads a flat list of alternating anchor names and offsets, so ["top", [0, 1], "left", [2, 0]]
// gives two entries in that order. An empty array passes the checks and gives an empty collection.
EvaluationResult toAnchorOffsets(const Value& v) {
    if (v.is<VariableAnchorOffsetCollection>()) {
        return v;
    }
    const auto* array = v.getIf<ValueArray>();
    if (!array) {
        return failure("Could not parse variableAnchorOffset from '" + stringifyJSON(v) + "'");
    }
    // An even size guarantees that i + 1 is a valid index in the loop.
    if (array->size() % 2 != 0) {
        return failure("Invalid variableAnchorOffset value " + stringifyJSON(v) +
                       ": expected an array containing an even number of values.");
    }
    std::vector<AnchorOffsetPair> entries;
    entries.reserve(array->size() / 2);
    for (std::size_t i = 0; i < array->size(); i += 2) {
        const auto* name = (*array)[i].getIf<std::string>();
        const auto* offset = (*array)[i + 1].getIf<ValueArray>();
        // The size test comes before the two offset elements are read, so both reads stay inside
        // the array.
        if (!name || !offset || offset->size() != 2) {
            return failure("Invalid variableAnchorOffset value " + stringifyJSON(v) +
                           ": expected a string value as the first and an array with two elements as the "
                           "second element of each pair.");
        }
        auto anchor = style::Enum<style::TextVariableAnchorType>::fromName(*name);
        if (!anchor) {
            return failure("Invalid variableAnchorOffsetCollection value " + stringifyJSON(v) +
                           ": unknown anchor type '" + *name + "'");
        }
        const auto* x = (*offset)[0].getIf<double>();
        const auto* y = (*offset)[1].getIf<double>();
        if (!x || !y) {
            return failure("Invalid variableAnchorOffset value " + stringifyJSON(v) +
                           ": expected the offset of each pair to be an array of two numbers.");
        }
        entries.push_back({*anchor, {float(*x), float(*y)}});
    }
    return VariableAnchorOffsetCollection(std::move(entries));
}

EvaluationResult toStringValue(const Value& v) {
    return stringOf(v);
}

EvaluationResult formattedOf(std::string text) {
    // Made in place and the text moved in: a listed or pushed section would be one more
    // temporary, and an initializer list would copy the text once more.
    std::vector<FormattedSection> sections(1);
    sections.front().text = std::move(text);
    return Formatted(std::move(sections));
}

EvaluationResult toFormatted(const Value& v) {
    return formattedOf(stringOf(v));
}

// The image carries only an id at this point and is marked unavailable, so converting it straight
// to a boolean gives false.
EvaluationResult toImage(const Value& v) {
    return Image(stringOf(v), false);
}

// Types without a branch of their own, string among them, fall through to the text conversion, so
// the returned pointer is not null.
Coercion::Coercer coercerFor(const ValueType& type) {
    if (isType<type::BooleanType>(type)) {
        return toBoolean;
    }
    if (isType<type::ColorType>(type)) {
        return toColor;
    }
    if (isType<type::NumberType>(type)) {
        return toNumber;
    }
    if (isType<type::PaddingType>(type)) {
        return toPadding;
    }
    if (isType<type::VariableAnchorOffsetCollectionType>(type)) {
        return toAnchorOffsets;
    }
    if (isType<type::FormattedType>(type)) {
        return toFormatted;
    }
    if (isType<type::ImageType>(type)) {
        return toImage;
    }
    return toStringValue;
}

const std::unordered_map<std::string_view, ValueType>& coercionTypes() {
    // Built on first use and kept for the life of the program, so references to the types and the
    // literal-backed keys stay valid.
    static const std::unordered_map<std::string_view, ValueType> types = {
        {"to-boolean", type::Boolean}, {"to-color", type::Color},
        {"to-padding", type::Padding}, {"to-number", type::Number},
        {"to-string", type::String},   {"to-variableanchoroffset", type::VariableAnchorOffsetCollection},
    };
    return types;
}

} // namespace

// The converter is chosen from this->type() because the type parameter has already been moved into
// the base.
Coercion::Coercion(ValueType type, std::vector<std::unique_ptr<Expression>> inputs)
    : Expression(ExpressionKind::Coercion, std::move(type), dependenciesOf(inputs))
    , coercer_(coercerFor(this->type()))
    , inputs_(std::move(inputs)) {}

ParseResult Coercion::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length < 2) {
        parser.error("Expected at least one argument.");
        return std::nullopt;
    }
    const auto& types = coercionTypes();
    auto it = types.find(*toString(arrayMember(value, 0)));
    if (it == types.end()) {
        parser.error("Expected at least one argument.");
        return std::nullopt;
    }
    const ValueType& target = it->second;
    // Converting to a boolean or to text works for any value, so a further input would never be
    // reached and is refused.
    if ((isType<type::BooleanType>(target) || isType<type::StringType>(target) ||
         isType<type::FormattedType>(target) || isType<type::ImageType>(target)) &&
        length > 2) {
        parser.error("Expected one argument.");
        return std::nullopt;
    }
    std::vector<std::unique_ptr<Expression>> inputs;
    for (std::size_t i = 1; i < length; ++i) {
        // Parsing against value accepts inputs of any type; whether one converts is found out at
        // evaluation.
        auto input = parser.parseChild(arrayMember(value, i), i, type::Value);
        if (!input) {
            return std::nullopt;
        }
        inputs.push_back(std::move(*input));
    }
    return std::make_unique<Coercion>(target, std::move(inputs));
}

// Gives constants the same converters the node uses, so both routes agree on the result.
EvaluationResult Coercion::coerce(const ValueType& type, const Value& input) {
    if (input.is<std::string>() && isType<type::StringType>(type)) {
        return input;
    }
    return coercerFor(type)(input);
}

EvaluationResult Coercion::evaluate(const EvaluationContext& context) const {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        EvaluationResult input = inputs_[i]->evaluate(context);
        // The input's own error is final. Only a failed conversion moves on to the next input.
        if (!input) {
            return input;
        }
        // A text needs no conversion to text: pass it on without a copy.
        if (input->is<std::string>() && isType<type::StringType>(type())) {
            return input;
        }
        // A text the result owns (a feature's property) becomes the formatted text's one section
        // without a copy; one of the tree's is copied.
        if (input->is<std::string>() && isType<type::FormattedType>(type())) {
            // The result is moved from here, which is fine because the function returns without
            // reading input again.
            return formattedOf(std::get<std::string>(std::move(input).take()));
        }
        EvaluationResult coerced = coercer_(*input);
        // For ["to-number", "abc", "7"] the first conversion fails and the second gives 7. When
        // every input fails, the last one's message is returned.
        if (coerced || i + 1 == inputs_.size()) {
            return coerced;
        }
    }
    // Reached only when the node was built with no inputs, since the last pass of the loop
    // returns.
    return EvaluationError{"Expected at least one argument."};
}

void Coercion::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& input : inputs_) {
        visit(*input);
    }
}

bool Coercion::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Coercion) {
        return false;
    }
    const auto& rhs = static_cast<const Coercion&>(other);
    // The converter needs no comparison of its own because it follows from the type.
    return type() == rhs.type() && childrenEqual(inputs_, rhs.inputs_);
}

// These are the inputs' outputs before conversion.
std::vector<std::optional<Value>> Coercion::possibleOutputs() const {
    return childrenPossibleOutputs(inputs_);
}

std::string Coercion::operatorName() const {
    if (isType<type::BooleanType>(type())) {
        return "to-boolean";
    }
    if (isType<type::ColorType>(type())) {
        return "to-color";
    }
    if (isType<type::NumberType>(type())) {
        return "to-number";
    }
    if (isType<type::PaddingType>(type())) {
        return "to-padding";
    }
    if (isType<type::StringType>(type())) {
        return "to-string";
    }
    if (isType<type::VariableAnchorOffsetCollectionType>(type())) {
        return "to-variableanchoroffset";
    }
    // Formatted and image nodes end here; serialize writes their operator without calling this.
    return "";
}

vlr::Value Coercion::serialize() const {
    if (isType<type::ImageType>(type())) {
        // Reads the first input unchecked, so a node with this type must have been built with at
        // least one.
        return std::vector<vlr::Value>{std::string("image"), inputs_[0]->serialize()};
    }
    if (isType<type::FormattedType>(type())) {
        // The empty map stands in the place of the section's options, as the format operator takes
        // text and options in pairs.
        return std::vector<vlr::Value>{std::string("format"), inputs_[0]->serialize(), vlr::PropertyMap{}};
    }
    return Expression::serialize();
}

} // namespace vlr::style::expression
