/*
 * Parses and evaluates the logical expressions any and all and the conditional case. Parsing turns
 * each array member after the operator name into a child expression and gives up at the first
 * child that fails. Evaluation runs the children in order and stops as soon as the result is
 * settled, so later children are not run and their errors do not show. Each node combines the
 * dependencies of its children when it is built, so a child must be complete before its parent is
 * constructed.
 */
#include <vlr/style/expression/case.hpp>

#include <vlr/style/conversion/generic_value.hpp>

namespace vlr::style::expression {

using namespace conversion;

namespace {

// Index 0 holds the operator name, so the arguments start at 1. An expression without arguments
// gives an empty list, which is valid: Any then evaluates to false and All to true.
std::optional<std::vector<std::unique_ptr<Expression>>> parseBooleans(const GenericValue& value,
                                                                      ExpressionParser& parser) {
    std::vector<std::unique_ptr<Expression>> inputs;
    const std::size_t length = arrayLength(value);
    for (std::size_t i = 1; i < length; ++i) {
        auto input = parser.parseChild(arrayMember(value, i), i, type::Boolean);
        if (!input) {
            return std::nullopt;
        }
        inputs.push_back(std::move(*input));
    }
    return inputs;
}

} // namespace

// The base class is initialised before the members, so the dependencies are read while the
// parameter still owns the inputs. All relies on the same order.
Any::Any(std::vector<std::unique_ptr<Expression>> inputs)
    : Expression(ExpressionKind::Any, type::Boolean, dependenciesOf(inputs))
    , inputs_(std::move(inputs)) {}

ParseResult Any::parse(const GenericValue& value, ExpressionParser& parser) {
    auto inputs = parseBooleans(value, parser);
    if (!inputs) {
        return std::nullopt;
    }
    return std::make_unique<Any>(std::move(*inputs));
}

// For the inputs false, true and a failing one the result is true, as the third is not reached.
// With the failing one first, the error is the result.
EvaluationResult Any::evaluate(const EvaluationContext& context) const {
    for (const auto& input : inputs_) {
        EvaluationResult result = input->evaluate(context);
        if (!result) {
            return result;
        }
        if (const auto* b = result->getIf<bool>(); b && *b) {
            return true;
        }
    }
    return false;
}

void Any::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& input : inputs_) {
        visit(*input);
    }
}

// The kind is tested before the cast, which would otherwise be invalid. Inputs are compared in
// order, so the same inputs in another order are not guaranteed to be equal.
bool Any::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::Any &&
           childrenEqual(inputs_, static_cast<const Any&>(other).inputs_);
}

All::All(std::vector<std::unique_ptr<Expression>> inputs)
    : Expression(ExpressionKind::All, type::Boolean, dependenciesOf(inputs))
    , inputs_(std::move(inputs)) {}

ParseResult All::parse(const GenericValue& value, ExpressionParser& parser) {
    auto inputs = parseBooleans(value, parser);
    if (!inputs) {
        return std::nullopt;
    }
    return std::make_unique<All>(std::move(*inputs));
}

EvaluationResult All::evaluate(const EvaluationContext& context) const {
    for (const auto& input : inputs_) {
        EvaluationResult result = input->evaluate(context);
        if (!result) {
            return result;
        }
        // A result that is not a boolean counts as false and ends the evaluation, whereas Any
        // passes over such a result and goes on.
        if (const auto* b = result->getIf<bool>(); !b || !*b) {
            return false;
        }
    }
    return true;
}

void All::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& input : inputs_) {
        visit(*input);
    }
}

bool All::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::All &&
           childrenEqual(inputs_, static_cast<const All&>(other).inputs_);
}

// Neither the fallback nor any part of a branch may be null, as all are dereferenced here. The
// dependencies are gathered from the members because the parameters have already been moved from.
Case::Case(ValueType type, std::vector<Branch> branches, std::unique_ptr<Expression> otherwise)
    : Expression(ExpressionKind::Case, std::move(type))
    , branches_(std::move(branches))
    , otherwise_(std::move(otherwise)) {
    for (const auto& [condition, result] : branches_) {
        dependencies_ |= condition->dependencies() | result->dependencies();
    }
    dependencies_ |= otherwise_->dependencies();
}

// The length includes the operator name, so the smallest valid form, with one condition, one
// result and a fallback, has length 4.
ParseResult Case::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length <= 3) {
        parser.error("Expected at least 3 arguments, but found only " + std::to_string(length - 1) + ".");
        return std::nullopt;
    }
    // Pairs plus one fallback make an odd number of arguments, and the operator name makes the
    // length even.
    if (length % 2 != 0) {
        parser.error("Expected an odd number of arguments");
        return std::nullopt;
    }
    // A specific expected type is imposed on every result. If none is given, or just the general
    // value type, the first result sets the type for the rest and for the fallback.
    std::optional<ValueType> outputType;
    if (parser.getExpected() && !isType<type::ValueType>(*parser.getExpected())) {
        outputType = parser.getExpected();
    }
    std::vector<Branch> branches;
    // The bound keeps the last member for the fallback. With length 6, i takes the values 1 and 3,
    // so members 1 to 4 form two branches and member 5 is the fallback.
    for (std::size_t i = 1; i + 1 < length - 1; i += 2) {
        auto condition = parser.parseChild(arrayMember(value, i), i, type::Boolean);
        if (!condition) {
            return std::nullopt;
        }
        auto result = parser.parseChild(arrayMember(value, i + 1), i + 1, outputType);
        if (!result) {
            return std::nullopt;
        }
        if (!outputType) {
            outputType = (*result)->type();
        }
        branches.emplace_back(std::move(*condition), std::move(*result));
    }
    auto otherwise = parser.parseChild(arrayMember(value, length - 1), length - 1, outputType);
    if (!otherwise) {
        return std::nullopt;
    }
    // The type is set by now, because the length check ensures at least one branch has been
    // parsed.
    return std::make_unique<Case>(*outputType, std::move(branches), std::move(*otherwise));
}

// Only the result of the first true condition is evaluated. A failing condition ends the whole
// expression with its error and does not fall through to the next branch.
EvaluationResult Case::evaluate(const EvaluationContext& context) const {
    for (const auto& [condition, result] : branches_) {
        EvaluationResult test = condition->evaluate(context);
        if (!test) {
            return test;
        }
        if (const auto* b = test->getIf<bool>(); b && *b) {
            return result->evaluate(context);
        }
    }
    return otherwise_->evaluate(context);
}

void Case::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& [condition, result] : branches_) {
        visit(*condition);
        visit(*result);
    }
    visit(*otherwise_);
}

bool Case::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Case) {
        return false;
    }
    const auto& rhs = static_cast<const Case&>(other);
    // The size test must come before the loop, which uses one index for both lists.
    if (!(*otherwise_ == *rhs.otherwise_) || branches_.size() != rhs.branches_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < branches_.size(); ++i) {
        if (!(*branches_[i].first == *rhs.branches_[i].first) ||
            !(*branches_[i].second == *rhs.branches_[i].second)) {
            return false;
        }
    }
    return true;
}

// Conditions are left out because their values never become the output. The results of the
// branches and the fallback are what can come out.
std::vector<std::optional<Value>> Case::possibleOutputs() const {
    auto result = childrenPossibleOutputs(
        branches_, [](const Branch& branch) -> const Expression& { return *branch.second; });
    appendPossibleOutputs(result, *otherwise_);
    return result;
}

} // namespace vlr::style::expression
