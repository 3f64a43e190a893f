/*
 * Checks at evaluation time that a value has a required type, handing on the first input that
 * fits. parse reads a style array such as ["number", a, b] and serialize writes that shape back,
 * so the two must agree on where item type, length and inputs stand. For plain asserted types,
 * evaluate looks the answer up by the value's variant index in a table shared by the whole
 * process. Array types and array values go through typeOf and isSubtype instead.
 */
#include <vlr/style/expression/assertion.hpp>

#include <vlr/style/conversion/generic_value.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

namespace vlr::style::expression {

using namespace conversion;

namespace {

std::string mismatchMessage(const ValueType& expected, const ValueType& actual) {
    return "Expected value to be of type " + toString(expected) + ", but found " + toString(actual) +
           " instead.";
}

// Counts up through the alternatives of ValueBase until T matches. A type that is not among them
// runs past the last index and fails to compile.
template <class T, std::size_t I = 0> constexpr std::size_t kindIndex() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, ValueBase>, T>) {
        return I;
    } else {
        return kindIndex<T, I + 1>();
    }
}

constexpr std::size_t kindCount = std::variant_size_v<ValueBase>;
constexpr std::size_t arrayKind = kindIndex<ValueArray>();

} // namespace

// Whether each kind of value passes, and the error of one that does not, made once per process:
// a feature without the property, or with a text where a number is asserted, fails every
// evaluation, and its message would otherwise be built for each feature and thrown away.
struct TypeAssertion::KindChecks {
    // Both arrays are indexed by the variant index of a value. A message is filled in only where
    // passes is false, and the array slot keeps its defaults, so evaluate must not take an answer
    // from it.
    std::array<bool, kindCount> passes{};
    std::array<EvaluationError, kindCount> errors;
};

namespace {

const TypeAssertion::KindChecks* kindChecksFor(const ValueType& asserted) {
    using Table = std::array<std::optional<TypeAssertion::KindChecks>, std::variant_size_v<ValueType>>;
    static const Table table = [] {
        // The type of every value of a kind; an array's depends on its items.
        const std::pair<std::size_t, ValueType> kinds[] = {
            {kindIndex<NullValue>(), type::Null},
            {kindIndex<bool>(), type::Boolean},
            {kindIndex<double>(), type::Number},
            {kindIndex<std::string>(), type::String},
            {kindIndex<Color>(), type::Color},
            {kindIndex<VariableAnchorOffsetCollection>(), type::VariableAnchorOffsetCollection},
            {kindIndex<Collator>(), type::Collator},
            {kindIndex<Formatted>(), type::Formatted},
            {kindIndex<Image>(), type::Image},
            {kindIndex<Padding>(), type::Padding},
            {kindIndex<ValueObject>(), type::Object},
        };
        static_assert(std::size(kinds) + 1 == kindCount);
        const ValueType plainTypes[] = {type::Null,
                                        type::Number,
                                        type::Boolean,
                                        type::String,
                                        type::Color,
                                        type::Padding,
                                        type::VariableAnchorOffsetCollection,
                                        type::Object,
                                        type::Value,
                                        type::Collator,
                                        type::Formatted,
                                        type::Error,
                                        type::Image};
        // The one type left out is type::Array, whose slot stays empty and makes this function
        // return null.
        static_assert(std::size(plainTypes) + 1 == std::variant_size_v<ValueType>);
        Table result;
        for (const ValueType& expected : plainTypes) {
            auto& checks = result[expected.index()].emplace();
            for (const auto& [kind, actual] : kinds) {
                checks.passes[kind] = isSubtype(expected, actual);
                if (!checks.passes[kind]) {
                    checks.errors[kind].message = mismatchMessage(expected, actual);
                }
            }
        }
        return result;
    }();
    const auto& checks = table[asserted.index()];
    return checks ? &*checks : nullptr;
}

} // namespace

// The base class is initialised first, so dependenciesOf reads the inputs before they are moved
// into inputs_. The lookup uses this->type() because the parameter of that name has been moved
// from by then.
TypeAssertion::TypeAssertion(ValueType type, std::vector<std::unique_ptr<Expression>> inputs)
    : Expression(ExpressionKind::TypeAssertion, std::move(type), dependenciesOf(inputs))
    , inputs_(std::move(inputs))
    , kindChecks_(kindChecksFor(this->type())) {}

std::unique_ptr<TypeAssertion> makeTypeAssertion(ValueType type,
                                                 std::vector<std::unique_ptr<Expression>> inputs) {
    return std::make_unique<TypeAssertion>(std::move(type), std::move(inputs));
}

namespace {

const std::unordered_map<std::string_view, ValueType>& assertionTypes() {
    static const std::unordered_map<std::string_view, ValueType> types = {
        {"string", type::String},   {"image", type::String},  {"number", type::Number},
        {"boolean", type::Boolean}, {"object", type::Object},
    };
    return types;
}

} // namespace

ParseResult TypeAssertion::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length < 2) {
        parser.error("Expected at least one argument.");
        return std::nullopt;
    }
    // The caller must have matched member 0 as a string that is "array" or a key of
    // assertionTypes(), for at() below throws on another name.
    const std::string name = *toString(arrayMember(value, 0));
    std::size_t first = 1;
    std::optional<ValueType> asserted;
    if (name == "array") {
        ValueType itemType = type::Value;
        std::optional<std::uint64_t> N;
        // The number of members decides how they are read: ["array", x] has only an input,
        // ["array", "number", x] adds the item type, and ["array", "number", 3, x] the length as
        // well. That puts first at 1, 2 and 3, so at least one input is left in each form.
        if (length >= 3) {
            auto itemName = toString(arrayMember(value, 1));
            const auto& types = assertionTypes();
            auto it = itemName ? types.find(*itemName) : types.end();
            if (it == types.end() || isType<type::ObjectType>(it->second)) {
                parser.error(R"(The item type argument of "array" must be one of string, number, boolean)",
                             1);
                return std::nullopt;
            }
            itemType = it->second;
            first = 2;
        }
        if (length >= 4) {
            auto lengthValue = arrayMember(value, 2);
            if (!isUndefined(lengthValue)) {
                auto number = toDouble(lengthValue);
                // The bound is 2 to the power 64, the first double too large for the cast below,
                // which would be undefined. Infinity equals its own floor and is stopped only by
                // this bound, while NaN and 2.5 differ from their floor.
                if (!number || *number < 0 || *number != std::floor(*number) ||
                    *number >= 18446744073709551616.0) {
                    parser.error(R"(The length argument to "array" must be a positive integer literal.)", 2);
                    return std::nullopt;
                }
                N = static_cast<std::uint64_t>(*number);
            }
            first = 3;
        }
        asserted.emplace(type::Array(std::move(itemType), N));
    } else {
        asserted.emplace(assertionTypes().at(name));
    }

    std::vector<std::unique_ptr<Expression>> inputs;
    for (std::size_t i = first; i < length; ++i) {
        // Inputs are parsed against Value rather than the asserted type, which leaves that check
        // to evaluate.
        auto input = parser.parseChild(arrayMember(value, i), i, type::Value);
        if (!input) {
            return std::nullopt;
        }
        inputs.push_back(std::move(*input));
    }
    return std::make_unique<TypeAssertion>(std::move(*asserted), std::move(inputs));
}

// Evaluates no further than the first input that fits. A mismatch moves on to the next input, and
// only that of the last one is reported: for ["number", a, b] where a gives a text and b a
// boolean, the error names boolean.
EvaluationResult TypeAssertion::evaluate(const EvaluationContext& context) const {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        EvaluationResult result = inputs_[i]->evaluate(context);
        // An input that fails ends the assertion with its own error; later inputs stand in for a
        // wrong type, not for an error.
        if (!result) {
            return result;
        }
        const std::size_t kind = result->index();
        if (kindChecks_ && kind != arrayKind) {
            if (kindChecks_->passes[kind]) {
                return result;
            }
            if (i + 1 == inputs_.size()) {
                return EvaluationResult::borrowedError(kindChecks_->errors[kind]);
            }
            continue;
        }
        const ValueType actual = typeOf(*result);
        if (isSubtype(type(), actual)) {
            return result;
        }
        if (i + 1 == inputs_.size()) {
            return EvaluationError{mismatchMessage(type(), actual)};
        }
    }
    // Reached only with no inputs, since the last input always returns inside the loop. parse
    // never builds such an assertion, but makeTypeAssertion accepts an empty list.
    return EvaluationError{"Expected value to be of type " + toString(type()) + "."};
}

void TypeAssertion::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& input : inputs_) {
        visit(*input);
    }
}

bool TypeAssertion::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::TypeAssertion) {
        return false;
    }
    const auto& rhs = static_cast<const TypeAssertion&>(other);
    return type() == rhs.type() && childrenEqual(inputs_, rhs.inputs_);
}

std::vector<std::optional<Value>> TypeAssertion::possibleOutputs() const {
    return childrenPossibleOutputs(inputs_);
}

// Array types give the bare operator name, because parse looks for exactly "array" and takes the
// item type and length as separate members.
std::string TypeAssertion::operatorName() const {
    return isType<type::Array>(type()) ? "array" : toString(type());
}

vlr::Value TypeAssertion::serialize() const {
    std::vector<vlr::Value> result;
    result.reserve(inputs_.size() + 3);
    result.emplace_back(operatorName());
    if (const auto* array = std::get_if<type::Array>(&type())) {
        const auto& item = array->itemType();
        if (isType<type::StringType>(item) || isType<type::NumberType>(item) ||
            isType<type::BooleanType>(item)) {
            result.emplace_back(toString(item));
            if (array->N()) {
                result.emplace_back(std::uint64_t(*array->N()));
            } else if (inputs_.size() > 1) {
                // With two or more inputs and no length, parse would read the first input as the
                // length, so a null holds that position. A single input needs none: ["array",
                // "string", x] has three members, too few for a length.
                result.emplace_back(vlr::NullValue{});
            }
        }
    }
    for (const auto& input : inputs_) {
        result.push_back(input->serialize());
    }
    return result;
}

} // namespace vlr::style::expression
