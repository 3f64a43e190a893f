#include <vlr/style/expression/assertion.hpp>

#include <vlr/style/conversion/generic_value.hpp>

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace vlr::style::expression {

using namespace conversion;

TypeAssertion::TypeAssertion(ValueType type, std::vector<std::unique_ptr<Expression>> inputs)
    : Expression(ExpressionKind::TypeAssertion, std::move(type), dependenciesOf(inputs))
    , inputs_(std::move(inputs)) {}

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
    const std::string name = *toString(arrayMember(value, 0));
    std::size_t first = 1;
    std::optional<ValueType> asserted;
    if (name == "array") {
        ValueType itemType = type::Value;
        std::optional<std::uint64_t> N;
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
        auto input = parser.parseChild(arrayMember(value, i), i, type::Value);
        if (!input) {
            return std::nullopt;
        }
        inputs.push_back(std::move(*input));
    }
    return std::make_unique<TypeAssertion>(std::move(*asserted), std::move(inputs));
}

EvaluationResult TypeAssertion::evaluate(const EvaluationContext& context) const {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        EvaluationResult result = inputs_[i]->evaluate(context);
        if (!result) {
            return result;
        }
        const ValueType actual = typeOf(*result);
        if (isSubtype(type(), actual)) {
            return result;
        }
        if (i + 1 == inputs_.size()) {
            return EvaluationError{"Expected value to be of type " + toString(type()) + ", but found " +
                                   toString(actual) + " instead."};
        }
    }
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
