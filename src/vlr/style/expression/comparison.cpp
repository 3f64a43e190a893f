/*
 * Parses comparison expressions and evaluates them to a boolean. Parsing rejects operand types
 * that can never be compared, adds an assertion where just one side of an ordering is untyped, and
 * builds the plain or the collator node by argument count. Each node resolves its operator string
 * to a function pointer once, in its constructor, so evaluation does no string matching on the
 * operator. What parsing cannot decide, because an operand has the generic value type, is left to
 * a flag that evaluate consults.
 */
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/assertion.hpp>
#include <vlr/style/expression/collator_expression.hpp>
#include <vlr/style/expression/comparison.hpp>

namespace vlr::style::expression {

using namespace conversion;

namespace {

// Anything but the two equality operators counts as an ordering, which agrees with plainFunction
// and collatorFunction, where the final return takes every remaining string.
bool isOrdering(const std::string& op) {
    return op != "==" && op != "!=";
}

// Byte order over unsigned bytes, then the shorter string first.
int compareBytes(const std::string& a, const std::string& b) {
    return a.compare(b);
}

// Strings are reduced to a three-way result that is tested against 0, numbers are tested directly.
// So "10" < "9" holds as strings, since '1' sorts before '9', while 10 < 9 fails as numbers.
// Operands of different or other kinds give false; Comparison::evaluate relies on its own check to
// report those as errors.
template <class Test> bool ordered(const Value& lhs, const Value& rhs, Test test) {
    if (const auto* a = lhs.getIf<std::string>()) {
        const auto* b = rhs.getIf<std::string>();
        return b && test(compareBytes(*a, *b), 0);
    }
    if (const auto* a = lhs.getIf<double>()) {
        const auto* b = rhs.getIf<double>();
        return b && test(*a, *b);
    }
    return false;
}

bool equal(const Value& lhs, const Value& rhs) {
    return lhs == rhs;
}
bool notEqual(const Value& lhs, const Value& rhs) {
    return !(lhs == rhs);
}
bool less(const Value& lhs, const Value& rhs) {
    // The lambda takes auto because ordered calls it with two ints for strings and with two
    // doubles for numbers.
    return ordered(lhs, rhs, [](auto a, auto b) { return a < b; });
}
bool greater(const Value& lhs, const Value& rhs) {
    return ordered(lhs, rhs, [](auto a, auto b) { return a > b; });
}
// Not the negation of greater: negating would turn mismatched kinds, or a NaN operand, from false
// into true.
bool lessEqual(const Value& lhs, const Value& rhs) {
    return ordered(lhs, rhs, [](auto a, auto b) { return a <= b; });
}
bool greaterEqual(const Value& lhs, const Value& rhs) {
    return ordered(lhs, rhs, [](auto a, auto b) { return a >= b; });
}

using PlainFunction = bool (*)(const Value&, const Value&);
using CollatorFunction = bool (*)(const std::string&, const std::string&, const Collator&);

PlainFunction plainFunction(const std::string& op) {
    if (op == "==") {
        return equal;
    }
    if (op == "!=") {
        return notEqual;
    }
    if (op == "<") {
        return less;
    }
    if (op == ">") {
        return greater;
    }
    if (op == "<=") {
        return lessEqual;
    }
    return greaterEqual;
}

// Mirrors plainFunction for strings under a collator. The lambdas capture nothing, which is what
// lets them convert to a plain function pointer.
CollatorFunction collatorFunction(const std::string& op) {
    if (op == "==") {
        return [](const std::string& a, const std::string& b, const Collator& c) {
            return compare(c, a, b) == 0;
        };
    }
    if (op == "!=") {
        return [](const std::string& a, const std::string& b, const Collator& c) {
            return compare(c, a, b) != 0;
        };
    }
    if (op == "<") {
        return [](const std::string& a, const std::string& b, const Collator& c) {
            return compare(c, a, b) < 0;
        };
    }
    if (op == ">") {
        return [](const std::string& a, const std::string& b, const Collator& c) {
            return compare(c, a, b) > 0;
        };
    }
    if (op == "<=") {
        return [](const std::string& a, const std::string& b, const Collator& c) {
            return compare(c, a, b) <= 0;
        };
    }
    return
        [](const std::string& a, const std::string& b, const Collator& c) { return compare(c, a, b) >= 0; };
}

// The generic value type passes for every operator because its real kind shows up only at
// evaluation. Booleans and null can be tested for equality but have no order, and remaining types
// such as arrays are refused outright.
bool isComparable(const std::string& op, const ValueType& type) {
    if (isType<type::ValueType>(type) || isType<type::StringType>(type) || isType<type::NumberType>(type)) {
        return true;
    }
    return !isOrdering(op) && (isType<type::BooleanType>(type) || isType<type::NullType>(type));
}

bool isValueType(const Expression& e) {
    return isType<type::ValueType>(e.type());
}

bool isStringOrValue(const ValueType& type) {
    return isType<type::StringType>(type) || isType<type::ValueType>(type);
}

// The vector is filled with push_back because unique_ptr cannot be copied out of an initializer
// list.
std::unique_ptr<Expression> assertType(const ValueType& type, std::unique_ptr<Expression> input) {
    std::vector<std::unique_ptr<Expression>> inputs;
    inputs.push_back(std::move(input));
    return std::make_unique<TypeAssertion>(type, std::move(inputs));
}

std::string typeMismatch(const std::string& op, const Value& lhs, const Value& rhs, const char* expected) {
    return "Expected arguments for \"" + op + "\" to be " + expected + ", but found (" +
           toString(typeOf(lhs)) + ", " + toString(typeOf(rhs)) + ") instead.";
}

} // namespace

// The base initializer reads the dependencies of the operands before the members below take
// ownership; bases are initialized first, so the pointers are still set. Both operands must be
// non-null, while the collator may be null.
ComparisonExpression::ComparisonExpression(std::string op, std::unique_ptr<Expression> lhs,
                                           std::unique_ptr<Expression> rhs,
                                           std::unique_ptr<Expression> collator)
    : Expression(ExpressionKind::Comparison, type::Boolean,
                 lhs->dependencies() | rhs->dependencies() |
                     (collator ? collator->dependencies() : Dependency::None))
    , op_(std::move(op))
    , lhs_(std::move(lhs))
    , rhs_(std::move(rhs))
    , collator_(std::move(collator)) {}

ParseResult ComparisonExpression::parse(const GenericValue& value, ExpressionParser& parser) {
    // The length includes the operator itself, so 3 means two operands and 4 means two operands
    // and a collator.
    const std::size_t length = arrayLength(value);
    if (length != 3 && length != 4) {
        parser.error("Expected two or three arguments.");
        return std::nullopt;
    }
    const std::string op = toString(arrayMember(value, 0)).value_or("");

    // Shared by both sides. The operand is parsed against the generic value type, then its own
    // resulting type is checked against the operator, and an error is tied to the argument's
    // index.
    const auto operand = [&](std::size_t index) -> ParseResult {
        auto parsed = parser.parseChild(arrayMember(value, index), index, type::Value);
        if (!parsed) {
            return std::nullopt;
        }
        if (!isComparable(op, (*parsed)->type())) {
            parser.error("\"" + op + "\" comparisons are not supported for type '" +
                             toString((*parsed)->type()) + "'.",
                         index);
            return std::nullopt;
        }
        return parsed;
    };
    auto lhs = operand(1);
    if (!lhs) {
        return std::nullopt;
    }
    auto rhs = operand(2);
    if (!rhs) {
        return std::nullopt;
    }

    // Copied before either operand may be wrapped below, so the later checks keep seeing the types
    // as they were parsed.
    const ValueType leftType = (*lhs)->type();
    const ValueType rightType = (*rhs)->type();
    // Only two known, different types are refused: string with number fails here, while string
    // with value goes on because the value may turn out to be a string.
    if (leftType != rightType && !isType<type::ValueType>(leftType) && !isType<type::ValueType>(rightType)) {
        parser.error("Cannot compare types '" + toString(leftType) + "' and '" + toString(rightType) + "'.");
        return std::nullopt;
    }

    // In ["<", value, number] the left side gets a number assertion. If both sides are untyped
    // there is no type to assert, and the check in evaluate takes over. Equality needs no
    // assertion, since it accepts operands of any kinds.
    if (isOrdering(op)) {
        if (isType<type::ValueType>(leftType) && !isType<type::ValueType>(rightType)) {
            *lhs = assertType(rightType, std::move(*lhs));
        } else if (isType<type::ValueType>(rightType) && !isType<type::ValueType>(leftType)) {
            *rhs = assertType(leftType, std::move(*rhs));
        }
    }

    if (length == 3) {
        return std::make_unique<Comparison>(op, std::move(*lhs), std::move(*rhs));
    }
    // Refused only if neither side could be a string, as with two numbers. A pair of generic
    // values passes and is sorted out during evaluation.
    if (!isStringOrValue(leftType) && !isStringOrValue(rightType)) {
        parser.error("Cannot use collator to compare non-string types.");
        return std::nullopt;
    }
    auto collator = parser.parseChild(arrayMember(value, 3), 3, type::Collator);
    if (!collator) {
        return std::nullopt;
    }
    return std::make_unique<CollatorComparison>(op, std::move(*lhs), std::move(*rhs), std::move(*collator));
}

void ComparisonExpression::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*lhs_);
    visit(*rhs_);
    if (collator_) {
        visit(*collator_);
    }
}

bool ComparisonExpression::operator==(const Expression& other) const {
    // The cast below depends on this test; both subclasses pass this kind through the shared
    // constructor.
    if (other.kind() != ExpressionKind::Comparison) {
        return false;
    }
    const auto& rhs = static_cast<const ComparisonExpression&>(other);
    // Either both carry a collator or neither does, so that equality stays
    // symmetric between the two forms.
    if (bool(collator_) != bool(rhs.collator_) || (collator_ && !(*collator_ == *rhs.collator_))) {
        return false;
    }
    // Operands are matched by position, so ["==", a, b] and ["==", b, a] count as different even
    // though they give the same answer.
    return op_ == rhs.op_ && *lhs_ == *rhs.lhs_ && *rhs_ == *rhs.rhs_;
}

// The initializers read op_, lhs_ and rhs_ from the base, because the parameters of the same names
// have already been moved from.
Comparison::Comparison(std::string op, std::unique_ptr<Expression> lhs, std::unique_ptr<Expression> rhs)
    : ComparisonExpression(std::move(op), std::move(lhs), std::move(rhs), nullptr)
    , compare_(plainFunction(op_))
    , needsRuntimeTypeCheck_(isOrdering(op_) && (isValueType(*lhs_) || isValueType(*rhs_))) {}

EvaluationResult Comparison::evaluate(const EvaluationContext& context) const {
    const EvaluationResult lhs = lhs_->evaluate(context);
    if (!lhs) {
        // A failing left side is returned as it is, and the right side is not evaluated.
        return lhs;
    }
    const EvaluationResult rhs = rhs_->evaluate(context);
    if (!rhs) {
        return rhs;
    }
    // Without this, ordering a string against a number would quietly yield false from ordered
    // instead of an error.
    if (needsRuntimeTypeCheck_) {
        const bool strings = lhs->is<std::string>() && rhs->is<std::string>();
        const bool numbers = lhs->is<double>() && rhs->is<double>();
        if (!strings && !numbers) {
            return EvaluationError{typeMismatch(op_, *lhs, *rhs, "(string, string) or (number, number)")};
        }
    }
    return Value(compare_(*lhs, *rhs));
}

// Here the flag is set for equality as well as ordering, since a value operand may turn out not to
// be a string under any operator.
CollatorComparison::CollatorComparison(std::string op, std::unique_ptr<Expression> lhs,
                                       std::unique_ptr<Expression> rhs, std::unique_ptr<Expression> collator)
    : ComparisonExpression(std::move(op), std::move(lhs), std::move(rhs), std::move(collator))
    , compare_(collatorFunction(op_))
    , plainCompare_(plainFunction(op_))
    , needsRuntimeTypeCheck_(isValueType(*lhs_) || isValueType(*rhs_)) {}

EvaluationResult CollatorComparison::evaluate(const EvaluationContext& context) const {
    const EvaluationResult lhs = lhs_->evaluate(context);
    if (!lhs) {
        return lhs;
    }
    const EvaluationResult rhs = rhs_->evaluate(context);
    if (!rhs) {
        return rhs;
    }
    const auto* left = lhs->getIf<std::string>();
    const auto* right = rhs->getIf<std::string>();
    // With two untyped operands holding 1 and 1, "==" falls back to the plain comparison and "<"
    // gives an error.
    if (!left || !right) {
        // Equality of values of other kinds needs no collation; an ordering
        // of them has no meaning.
        if (needsRuntimeTypeCheck_ && !isOrdering(op_)) {
            return Value(plainCompare_(*lhs, *rhs));
        }
        return EvaluationError{typeMismatch(op_, *lhs, *rhs, "(string, string)")};
    }
    // Evaluated only once both operands are known to be strings, so a failing collator cannot
    // spoil the plain equality above.
    const EvaluationResult collator = collator_->evaluate(context);
    if (!collator) {
        return collator;
    }
    const auto* c = collator->getIf<Collator>();
    if (!c) {
        return EvaluationError{"Expected value to be of type collator, but found " +
                               toString(typeOf(*collator)) + " instead."};
    }
    return Value(compare_(*left, *right, *c));
}

} // namespace vlr::style::expression
