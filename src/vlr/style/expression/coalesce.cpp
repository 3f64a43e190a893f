/*
 * Gives the first input that is neither null nor an unavailable image. Parsing settles one result
 * type from the expected type or the first input, and evaluation then walks the inputs in order
 * and stops at the first usable value or error.
 */
#include <vlr/style/expression/coalesce.hpp>

#include <vlr/style/conversion/generic_value.hpp>

namespace vlr::style::expression {

using namespace conversion;

// dependenciesOf reads the inputs in the base initializer, which runs before the member
// initializer moves them away.
Coalesce::Coalesce(ValueType type, Expressions inputs)
    : Expression(ExpressionKind::Coalesce, std::move(type), dependenciesOf(inputs))
    , inputs_(std::move(inputs)) {}

ParseResult Coalesce::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length <= 1) {
        parser.error("Expected at least one argument.");
        return std::nullopt;
    }
    std::optional<ValueType> outputType;
    const auto& expected = parser.getExpected();
    // An expected type of value says nothing useful, so the first parsed input decides the type
    // instead.
    if (expected && !isType<type::ValueType>(*expected)) {
        outputType = expected;
    }
    Expressions inputs;
    for (std::size_t i = 1; i < length; ++i) {
        // Annotations are omitted so that an input of another type is not wrapped in an assertion,
        // which could fail before the later inputs get their turn.
        auto input = parser.parseChild(arrayMember(value, i), i, outputType, TypeAnnotationOption::omit);
        if (!input) {
            return std::nullopt;
        }
        if (!outputType) {
            outputType = (*input)->type();
        }
        inputs.push_back(std::move(*input));
    }
    bool fits = true;
    if (expected) {
        for (const auto& input : inputs) {
            if (!isSubtype(*expected, input->type())) {
                fits = false;
                break;
            }
        }
    }
    // If one input does not fit the expected type, the node is typed value, leaving the mismatch
    // visible to whoever asked for the type.
    return std::make_unique<Coalesce>(fits ? *outputType : ValueType(type::Value), std::move(inputs));
}

EvaluationResult Coalesce::evaluate(const EvaluationContext& context) const {
    EvaluationResult result = Null;
    std::optional<std::string> unavailable;
    const bool images = isType<type::ImageType>(type());
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        result = inputs_[i]->evaluate(context);
        if (images && result) {
            if (const auto* image = result->getIf<Image>(); image && !image->available()) {
                if (!unavailable) {
                    unavailable = image->id();
                }
                // When the last input is an unavailable image too, the first one's id is reported:
                // with a, b and c all unavailable, the result is a.
                if (i + 1 == inputs_.size()) {
                    result = Image(*unavailable, false);
                }
                continue;
            }
        }
        // An error ends the search at once; only null and unavailable images fall through to the
        // next input.
        if (!result) {
            return result;
        }
        if (!result->is<NullValue>()) {
            return result;
        }
    }
    return result;
}

void Coalesce::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& input : inputs_) {
        visit(*input);
    }
}

bool Coalesce::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::Coalesce &&
           childrenEqual(inputs_, static_cast<const Coalesce&>(other).inputs_);
}

std::vector<std::optional<Value>> Coalesce::possibleOutputs() const {
    return childrenPossibleOutputs(inputs_);
}

} // namespace vlr::style::expression
