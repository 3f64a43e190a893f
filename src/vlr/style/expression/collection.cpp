/*
 * Implements the operators that look into arrays and strings: at, in, index-of, length and slice.
 * Parsing checks the argument count and, for some operators, the static types; evaluation checks
 * the actual values again, because an argument typed value is known only then. The in and index-of
 * nodes build a lookup once when their haystack is a constant array and otherwise scan on each
 * evaluation. Numbers from the style are brought into range before they become integer positions.
 */
#include <vlr/style/expression/collection.hpp>

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/util/string.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlr::style::expression {

using namespace conversion;

namespace {

// Used for the error messages and for the text index-of searches for, so a number is written the
// same way in both.
std::string numberText(double x) {
    return util::toString(x, false);
}

std::string typeName(const Value& value) {
    return toString(typeOf(value));
}

// Value is let through because the actual type is unknown while parsing; isNeedleValue makes the
// final decision during evaluation.
bool isNeedleType(const ValueType& type) {
    return isType<type::BooleanType>(type) || isType<type::StringType>(type) ||
           isType<type::NumberType>(type) || isType<type::NullType>(type) || isType<type::ValueType>(type);
}

// Null passes here and is settled by evaluation, which answers false for it.
bool isHaystackType(const ValueType& type) {
    return isType<type::Array>(type) || isType<type::StringType>(type) || isType<type::NullType>(type) ||
           isType<type::ValueType>(type);
}

// The counterpart of isNeedleType for actual values, with no open case left: arrays, objects and
// colors are refused.
bool isNeedleValue(const Value& v) {
    return v.is<bool>() || v.is<std::string>() || v.is<double>() || v.is<NullValue>();
}

// Truncates toward zero into a signed 32-bit integer, saturating; NaN gives 0.
std::int32_t toInt32(double x) {
    // NaN fails both range comparisons below and would reach the cast, whose result is undefined
    // for it.
    if (std::isnan(x)) {
        return 0;
    }
    // Both bounds are exact as doubles, so the cast at the end sees only values that fit. For
    // instance, 3e9 gives the maximum and -1.7 is cast to -1.
    if (x >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (x <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(x);
}

// The lookup of a haystack that is a constant array.
std::optional<ValueLookup> constantLookup(const Expression& haystack) {
    if (haystack.kind() != ExpressionKind::Literal) {
        return std::nullopt;
    }
    // A literal may hold something other than an array, such as text, and then there is no lookup.
    const auto* elements = static_cast<const Literal&>(haystack).getValue().getIf<ValueArray>();
    if (!elements) {
        return std::nullopt;
    }
    return ValueLookup(*elements);
}

std::string argumentCountText(std::size_t count) {
    return std::to_string(count);
}

} // namespace

// at

At::At(ValueType type, std::unique_ptr<Expression> index, std::unique_ptr<Expression> input)
    : Expression(ExpressionKind::At, std::move(type), index->dependencies() | input->dependencies())
    , index_(std::move(index))
    , input_(std::move(input)) {}

ParseResult At::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length != 3) {
        // The length includes the operator name, so ["at", 0] has length 2 and is reported as 1
        // argument.
        parser.error("Expected 2 arguments, but found " + argumentCountText(length - 1) + " instead.");
        return std::nullopt;
    }
    // The type expected of the element becomes the item type expected of the array, so an outer
    // demand for a number asks for an array of numbers.
    const ValueType item = parser.getExpected() ? *parser.getExpected() : ValueType(type::Value);
    auto index = parser.parseChild(arrayMember(value, 1), 1, type::Number);
    auto input = parser.parseChild(arrayMember(value, 2), 2, type::Array(item));
    // Both children are parsed before either is tested, so errors in the second are reported even
    // when the first fails.
    if (!index || !input) {
        return std::nullopt;
    }
    // The array may be typed error (it always fails); the element then is too.
    const auto* arrayType = std::get_if<type::Array>(&(*input)->type());
    ValueType result = arrayType ? arrayType->itemType() : (*input)->type();
    return std::make_unique<At>(std::move(result), std::move(*index), std::move(*input));
}

// Both children are evaluated first, and the index's error wins when both fail. The checks then
// run in the order type, lower bound, upper bound, whole number.
EvaluationResult At::evaluate(const EvaluationContext& context) const {
    EvaluationResult index = index_->evaluate(context);
    EvaluationResult input = input_->evaluate(context);
    if (!index) {
        return index;
    }
    if (!input) {
        return input;
    }
    const auto* number = index->getIf<double>();
    if (!number) {
        return EvaluationError{"Expected value to be of type number, but found " + typeName(*index) +
                               " instead."};
    }
    const auto* elements = input->getIf<ValueArray>();
    if (!elements) {
        return EvaluationError{"Expected value to be of type array, but found " + typeName(*input) +
                               " instead."};
    }
    const double i = *number;
    const auto& array = *elements;
    // Bounds come before the whole-number test, so -0.5 is reported as out of bounds, not as a
    // fraction.
    if (i < 0) {
        return EvaluationError{"Array index out of bounds: " + numberText(i) + " < 0."};
    }
    if (i >= static_cast<double>(array.size())) {
        // An empty array has no last index; -1 says so.
        return EvaluationError{"Array index out of bounds: " + numberText(i) + " > " +
                               std::to_string(static_cast<long long>(array.size()) - 1) + "."};
    }
    // For two elements, 1.5 passes the bounds and fails here, while 2.5 has already failed above.
    // NaN passes both bounds comparisons and is stopped here as well, because it is not equal to
    // itself.
    if (std::floor(i) != i) {
        return EvaluationError{"Array index must be an integer, but found " + numberText(i) + " instead."};
    }
    const Value& element = array[static_cast<std::size_t>(i)];
    // A borrowed array lives outside this call, so its element can be borrowed too. An array owned
    // by input ends with this function, and a borrowed element would then dangle.
    if (input.isBorrowed()) {
        return EvaluationResult::borrowed(element);
    }
    return element;
}

void At::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*index_);
    visit(*input_);
}

bool At::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::At) {
        return false;
    }
    const auto& rhs = static_cast<const At&>(other);
    // The type is left out because parse derives it from the input, which is compared.
    return *index_ == *rhs.index_ && *input_ == *rhs.input_;
}

// in

In::In(std::unique_ptr<Expression> needle, std::unique_ptr<Expression> haystack)
    : Expression(ExpressionKind::In, type::Boolean, needle->dependencies() | haystack->dependencies())
    , needle_(std::move(needle))
    , haystack_(std::move(haystack))
    , lookup_(constantLookup(*haystack_)) {}

// Unlike at, this stops at a needle that does not parse and leaves the haystack unparsed.
ParseResult In::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length != 3) {
        parser.error("Expected 2 arguments, but found " + argumentCountText(length - 1) + " instead.");
        return std::nullopt;
    }
    auto needle = parser.parseChild(arrayMember(value, 1), 1, type::Value);
    if (!needle) {
        return std::nullopt;
    }
    auto haystack = parser.parseChild(arrayMember(value, 2), 2, type::Value);
    if (!haystack) {
        return std::nullopt;
    }
    // Both children are accepted as value when parsed, so the narrower type rules are applied here
    // to the types they turned out to have.
    if (!isNeedleType((*needle)->type())) {
        parser.error("Expected first argument to be of type boolean, string or number, but found " +
                     toString((*needle)->type()) + " instead.");
        return std::nullopt;
    }
    if (!isHaystackType((*haystack)->type())) {
        parser.error("Expected second argument to be of type array or string, but found " +
                     toString((*haystack)->type()) + " instead.");
        return std::nullopt;
    }
    return std::make_unique<In>(std::move(*needle), std::move(*haystack));
}

// The haystack goes first, so its error is the one returned when both children fail.
EvaluationResult In::evaluate(const EvaluationContext& context) const {
    EvaluationResult haystack = haystack_->evaluate(context);
    if (!haystack) {
        return haystack;
    }
    EvaluationResult needle = needle_->evaluate(context);
    if (!needle) {
        return needle;
    }
    // Types are checked before null is handled, so an array as needle is an error even when the
    // haystack is null.
    if (!isNeedleValue(*needle)) {
        return EvaluationError{"Expected first argument to be of type boolean, string or number, but found " +
                               typeName(*needle) + " instead."};
    }
    if (!haystack->is<ValueArray>() && !haystack->is<std::string>() && !haystack->is<NullValue>()) {
        return EvaluationError{"Expected second argument to be of type array or string, but found " +
                               typeName(*haystack) + " instead."};
    }
    // A null on either side answers false, even if the array itself contains a null.
    if (needle->is<NullValue>() || haystack->is<NullValue>()) {
        return false;
    }
    if (const auto* text = haystack->getIf<std::string>()) {
        if (const auto* s = needle->getIf<std::string>()) {
            // An empty needle is found in every text, because find returns position 0 for it.
            return text->find(*s) != std::string::npos;
        }
        // Other needles are searched for as text, so looking for the number 1 in "a1" gives true.
        return text->find(stringOf(*needle)) != std::string::npos;
    }
    // The lookup exists only for a literal haystack, so it describes the same array that was just
    // evaluated.
    if (lookup_) {
        return lookup_->find(*needle).has_value();
    }
    // Errors, null and text have been dealt with above, so only an array can be left and get
    // cannot meet another type.
    const auto& array = haystack->get<ValueArray>();
    return std::find(array.begin(), array.end(), *needle) != array.end();
}

void In::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*needle_);
    visit(*haystack_);
}

bool In::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::In) {
        return false;
    }
    const auto& rhs = static_cast<const In&>(other);
    return *needle_ == *rhs.needle_ && *haystack_ == *rhs.haystack_;
}

// index-of

IndexOf::IndexOf(std::unique_ptr<Expression> needle, std::unique_ptr<Expression> haystack,
                 std::unique_ptr<Expression> fromIndex)
    : Expression(ExpressionKind::IndexOf, type::Number,
                 needle->dependencies() | haystack->dependencies() |
                     (fromIndex ? fromIndex->dependencies() : Dependency::None))
    , needle_(std::move(needle))
    , haystack_(std::move(haystack))
    , fromIndex_(std::move(fromIndex))
    , lookup_(constantLookup(*haystack_)) {}

ParseResult IndexOf::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length != 3 && length != 4) {
        // The start index is optional, which is why two lengths are accepted; the count again
        // leaves out the operator name.
        parser.error("Expected 2 or 3 arguments, but found " + argumentCountText(length - 1) + " instead.");
        return std::nullopt;
    }
    auto needle = parser.parseChild(arrayMember(value, 1), 1, std::nullopt);
    auto haystack = parser.parseChild(arrayMember(value, 2), 2, std::nullopt);
    ParseResult fromIndex;
    if (length == 4) {
        fromIndex = parser.parseChild(arrayMember(value, 3), 3, std::nullopt);
    }
    if (!needle || !haystack) {
        return std::nullopt;
    }
    return std::make_unique<IndexOf>(std::move(*needle), std::move(*haystack),
                                     fromIndex ? std::move(*fromIndex) : nullptr);
}

// Returns the zero-based position of the first match at or after the start, or -1 when there is
// none. The needle's error comes before the haystack's, and the start is evaluated only after the
// needle's type has passed.
EvaluationResult IndexOf::evaluate(const EvaluationContext& context) const {
    EvaluationResult needle = needle_->evaluate(context);
    EvaluationResult haystack = haystack_->evaluate(context);
    if (!needle) {
        return needle;
    }
    if (!haystack) {
        return haystack;
    }
    if (!isNeedleValue(*needle)) {
        return EvaluationError{
            "Expected first argument to be of type boolean, string, number or null, but found " +
            typeName(*needle) + " instead."};
    }
    std::uint64_t start = 0;
    if (fromIndex_) {
        EvaluationResult from = fromIndex_->evaluate(context);
        if (!from) {
            return from;
        }
        const auto* number = from->getIf<double>();
        if (!number) {
            return EvaluationError{"Expected third argument to be of type number, but found " +
                                   typeName(*from) + " instead."};
        }
        // A negative start does not count from the end as it does in slice: -2 and NaN both search
        // from the beginning.
        if (std::isnan(*number) || *number < 0) {
            start = 0;
        } else if (*number >= 18446744073709551616.0) {
            // Casting a double of this size to 64 bits would be undefined, so it is held at the
            // maximum, which lies past the end of any array or text.
            start = std::numeric_limits<std::uint64_t>::max();
        } else {
            // The fraction is dropped, so a start of 1.9 searches from 1.
            start = static_cast<std::uint64_t>(*number);
        }
    }
    if (const auto* array = haystack->getIf<ValueArray>()) {
        if (lookup_) {
            const auto first = lookup_->find(*needle);
            if (!first) {
                return -1.0;
            }
            // The lookup knows only the first occurrence, which is the answer as long as it is not
            // before the start. In [5, 7, 5] with needle 5 and start 1 it gives 0, so the scan
            // below runs from 1 and finds 2.
            if (*first >= start) {
                return static_cast<double>(*first);
            }
            // A start past the first occurrence searches on from there.
        }
        // A start at or past the size skips the loop and gives -1.
        for (std::uint64_t i = start; i < array->size(); ++i) {
            if ((*array)[i] == *needle) {
                return static_cast<double>(i);
            }
        }
        return -1.0;
    }
    if (const auto* text = haystack->getIf<std::string>()) {
        std::string search;
        // A text haystack is searched for the needle's text form.
        if (const auto* s = needle->getIf<std::string>()) {
            search = *s;
        } else if (const auto* n = needle->getIf<double>()) {
            search = numberText(*n);
        } else if (const auto* b = needle->getIf<bool>()) {
            search = *b ? "true" : "false";
        } else {
            // Only null remains after the needle check, so it is searched for as the word null,
            // whereas in answers false for a null needle.
            search = "null";
        }
        // A start equal to the size is allowed, so an empty search text is found at the very end.
        // Testing before the cast also keeps a huge start from being cut down where size_t is
        // narrower than 64 bits.
        if (start > text->size()) {
            return -1.0;
        }
        // The position counts bytes of the string, in the same units length and slice use.
        const auto position = text->find(search, static_cast<std::size_t>(start));
        return position == std::string::npos ? -1.0 : static_cast<double>(position);
    }
    return EvaluationError{"Expected second argument to be of type array or string, but found " +
                           typeName(*haystack) + " instead."};
}

void IndexOf::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*needle_);
    visit(*haystack_);
    if (fromIndex_) {
        visit(*fromIndex_);
    }
}

bool IndexOf::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::IndexOf) {
        return false;
    }
    const auto& rhs = static_cast<const IndexOf&>(other);
    // Comparing presence first means the right-hand start is dereferenced only when both nodes
    // have one.
    if (bool(fromIndex_) != bool(rhs.fromIndex_) || (fromIndex_ && !(*fromIndex_ == *rhs.fromIndex_))) {
        return false;
    }
    return *needle_ == *rhs.needle_ && *haystack_ == *rhs.haystack_;
}

// length

Length::Length(std::unique_ptr<Expression> input)
    : Expression(ExpressionKind::Length, type::Number, input->dependencies())
    , input_(std::move(input)) {}

ParseResult Length::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length != 2) {
        parser.error("Expected one argument, but found " + argumentCountText(length - 1) + " instead.");
        return std::nullopt;
    }
    auto input = parser.parseChild(arrayMember(value, 1), 1, std::nullopt);
    if (!input) {
        return std::nullopt;
    }
    const ValueType& type = (*input)->type();
    // Value is accepted since it may turn out to be text or an array. Null is refused here, unlike
    // in the haystack check of in.
    if (!isType<type::Array>(type) && !isType<type::StringType>(type) && !isType<type::ValueType>(type)) {
        parser.error("Expected argument of type string or array, but found " + toString(type) + " instead.");
        return std::nullopt;
    }
    return std::make_unique<Length>(std::move(*input));
}

EvaluationResult Length::evaluate(const EvaluationContext& context) const {
    EvaluationResult input = input_->evaluate(context);
    if (!input) {
        return input;
    }
    if (const auto* array = input->getIf<ValueArray>()) {
        return static_cast<double>(array->size());
    }
    if (const auto* text = input->getIf<std::string>()) {
        // Counts bytes, so a character that takes two bytes in UTF-8 adds 2.
        return static_cast<double>(text->size());
    }
    return EvaluationError{"Expected value to be of type string or array, but found " + typeName(*input) +
                           " instead."};
}

// The kind is tested first, which makes the cast on the right valid.
bool Length::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::Length && *static_cast<const Length&>(other).input_ == *input_;
}

// slice

Slice::Slice(std::unique_ptr<Expression> input, std::unique_ptr<Expression> fromIndex,
             std::unique_ptr<Expression> toIndex)
    : Expression(ExpressionKind::Slice, input->type(),
                 input->dependencies() | fromIndex->dependencies() |
                     (toIndex ? toIndex->dependencies() : Dependency::None))
    , input_(std::move(input))
    , fromIndex_(std::move(fromIndex))
    , toIndex_(std::move(toIndex)) {}

ParseResult Slice::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length != 3 && length != 4) {
        parser.error("Expected 2 or 3 arguments, but found " + argumentCountText(length - 1) + " instead.");
        return std::nullopt;
    }
    auto input = parser.parseChild(arrayMember(value, 1), 1, std::nullopt);
    auto fromIndex = parser.parseChild(arrayMember(value, 2), 2, std::nullopt);
    ParseResult toIndex;
    if (length == 4) {
        toIndex = parser.parseChild(arrayMember(value, 3), 3, std::nullopt);
    }
    if (!input || !fromIndex) {
        return std::nullopt;
    }
    return std::make_unique<Slice>(std::move(*input), std::move(*fromIndex),
                                   toIndex ? std::move(*toIndex) : nullptr);
}

// Returns the part from the start up to, but not including, the end. Negative positions count from
// the end, and positions outside the input are clamped, so a range that selects nothing gives an
// empty result, not an error.
EvaluationResult Slice::evaluate(const EvaluationContext& context) const {
    EvaluationResult input = input_->evaluate(context);
    if (!input) {
        return input;
    }
    EvaluationResult from = fromIndex_->evaluate(context);
    if (!from) {
        return from;
    }
    const auto* fromNumber = from->getIf<double>();
    if (!fromNumber) {
        return EvaluationError{"Expected value to be of type number, but found " + typeName(*from) +
                               " instead."};
    }
    // The maximum doubles as the mark for no end given. An end too large for 32 bits saturates to
    // the same value and so also means up to the end.
    std::int32_t end = std::numeric_limits<std::int32_t>::max();
    if (toIndex_) {
        EvaluationResult to = toIndex_->evaluate(context);
        if (!to) {
            return to;
        }
        const auto* toNumber = to->getIf<double>();
        if (!toNumber) {
            return EvaluationError{"Expected value to be of type number, but found " + typeName(*to) +
                                   " instead."};
        }
        end = toInt32(*toNumber);
    }
    const std::int32_t start = toInt32(*fromNumber);

    // Positions are worked out in 64 bits; a start still negative after the
    // length is added (before the beginning) starts at 0.
    auto range = [&](std::int64_t size) {
        // With size 5, a start of -2 becomes 3, while -9 becomes -4 and is raised to 0 on the next
        // line.
        std::int64_t s = start < 0 ? start + size : start;
        s = std::max<std::int64_t>(s, 0);
        std::int64_t e =
            end == std::numeric_limits<std::int32_t>::max() ? size : (end < 0 ? end + size : end);
        // Only the upper side is clamped: with size 5, an end of 9 becomes 5, but -9 becomes -4
        // and stays negative. Callers must therefore test that the start lies before the end.
        e = std::min(e, size);
        return std::pair<std::int64_t, std::int64_t>(s, e);
    };
    if (const auto* array = input->getIf<ValueArray>()) {
        auto [s, e] = range(static_cast<std::int64_t>(array->size()));
        // This covers a start past the size as well, because the end is never above it. What
        // remains satisfies 0 <= s < e <= size, so both iterators below are valid.
        if (s >= e) {
            return ValueArray{};
        }
        return ValueArray(array->begin() + s, array->begin() + e);
    }
    if (const auto* text = input->getIf<std::string>()) {
        auto [s, e] = range(static_cast<std::int64_t>(text->size()));
        if (s >= static_cast<std::int64_t>(text->size()) || e <= s) {
            return std::string();
        }
        // substr takes a count, not an end: "hello" from 1 to -1 gives s = 1 and e = 4, so three
        // bytes, "ell".
        return text->substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
    }
    return EvaluationError{"Expected first argument to be of type array or string, but found " +
                           typeName(*input) + " instead."};
}

void Slice::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*input_);
    visit(*fromIndex_);
    if (toIndex_) {
        visit(*toIndex_);
    }
}

bool Slice::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Slice) {
        return false;
    }
    const auto& rhs = static_cast<const Slice&>(other);
    // An omitted end and a written one make different nodes, even where both would select the same
    // part.
    if (bool(toIndex_) != bool(rhs.toIndex_) || (toIndex_ && !(*toIndex_ == *rhs.toIndex_))) {
        return false;
    }
    return *input_ == *rhs.input_ && *fromIndex_ == *rhs.fromIndex_;
}

} // namespace vlr::style::expression
