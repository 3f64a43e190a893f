/*
 * Implements "number-format", which turns a number into text by locale, currency and a range of
 * fraction digits. The parser takes a number and an options object whose members may themselves be
 * expressions, so options are evaluated anew along with the number. An absent option stays a null
 * pointer throughout: evaluation puts a default in its place, and comparing, walking and
 * serializing take it into account. The formatting itself is left to the platform layer.
 */
#include <vlr/platform/number_format.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/number_format.hpp>

#include <algorithm>
#include <cmath>

namespace vlr::style::expression {

using namespace conversion;

namespace {

constexpr unsigned maxDigits = 20;

// Equal when both are absent or both are present and equal. The first test ensures that b is set
// whenever a is, so neither is dereferenced while null.
bool optionalEqual(const std::unique_ptr<Expression>& a, const std::unique_ptr<Expression>& b) {
    return bool(a) == bool(b) && (!a || *a == *b);
}

} // namespace

// Turns an evaluated digit count into one the formatter can take: 2.9 gives 2, -1 gives 0 and 50
// gives 20.
unsigned fractionDigits(double digits) {
    // Clamping would let NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(digits)) {
        return 0;
    }
    // Clamping before the conversion keeps it defined for any double and keeps
    // the count within what the formatter honours (a negative count would
    // otherwise wrap around to a huge one).
    return static_cast<unsigned>(std::clamp(std::trunc(digits), 0.0, double(maxDigits)));
}

// Dependencies are gathered in the base initialiser, before the pointers are moved into the
// members.
NumberFormat::NumberFormat(std::unique_ptr<Expression> number, std::unique_ptr<Expression> locale,
                           std::unique_ptr<Expression> currency,
                           std::unique_ptr<Expression> minFractionDigits,
                           std::unique_ptr<Expression> maxFractionDigits)
    : Expression(ExpressionKind::NumberFormat, type::String,
                 number->dependencies() |
                     dependenciesOf(std::initializer_list<const Expression*>{
                         locale.get(), currency.get(), minFractionDigits.get(), maxFractionDigits.get()}))
    , number_(std::move(number))
    , locale_(std::move(locale))
    , currency_(std::move(currency))
    , minFractionDigits_(std::move(minFractionDigits))
    , maxFractionDigits_(std::move(maxFractionDigits)) {}

ParseResult NumberFormat::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length != 3) {
        parser.error("Expected two arguments, but found " + std::to_string(length - 1) + " instead.");
        return std::nullopt;
    }
    auto number = parser.parseChild(arrayMember(value, 1), 1, type::Number);
    if (!number) {
        parser.error("Failed to parse the number.");
        return std::nullopt;
    }
    // Only an argument whose type is known to be number is accepted, even though number was
    // already asked for above.
    if (!isType<type::NumberType>((*number)->type())) {
        parser.error("Expected argument of type number, but found " + toString((*number)->type()) +
                     " instead.");
        return std::nullopt;
    }
    const GenericValue options = arrayMember(value, 2);
    if (!isObject(options)) {
        parser.error("Number-format options argument must be an object.");
        return std::nullopt;
    }

    // The slots follow the order of the keys below, which is also the order of the constructor's
    // last four arguments. Reordering one means reordering the others.
    std::unique_ptr<Expression> parsed[4];
    struct Option {
        const char* key;
        ValueType type;
        const char* failure;
    };
    const Option keys[] = {
        {"locale", type::String, "Number-format locale parsing failed."},
        {"currency", type::String, "Number-format currency parsing failed."},
        {"min-fraction-digits", type::Number, "Number-format min-fraction-digits parsing failed."},
        {"max-fraction-digits", type::Number, "Number-format max-fraction-digits parsing failed."},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // A missing member leaves its slot null and is no error. Members with other names are not
        // looked at, so they are ignored without a message.
        auto member = objectMember(options, keys[i].key);
        if (!member) {
            continue;
        }
        auto option = parser.parseChild(*member, 1, keys[i].type);
        if (!option) {
            // Adds which option failed, as the options share the same argument position.
            parser.error(keys[i].failure);
            return std::nullopt;
        }
        parsed[i] = std::move(*option);
    }
    return std::make_unique<NumberFormat>(std::move(*number), std::move(parsed[0]), std::move(parsed[1]),
                                          std::move(parsed[2]), std::move(parsed[3]));
}

// Evaluates the number, then the options in turn, and returns the first error met without
// formatting anything.
EvaluationResult NumberFormat::evaluate(const EvaluationContext& context) const {
    const EvaluationResult number = number_->evaluate(context);
    if (!number) {
        return number;
    }
    // The text of an absent option stays empty and is passed on that way.
    std::string texts[2];
    const Expression* textOptions[] = {locale_.get(), currency_.get()};
    for (std::size_t i = 0; i < 2; ++i) {
        if (textOptions[i]) {
            const EvaluationResult text = textOptions[i]->evaluate(context);
            if (!text) {
                return text;
            }
            texts[i] = stringOf(*text);
        }
    }
    // Minimum and maximum when the options are absent: no forced fraction digits and at most
    // three.
    unsigned digits[2] = {0, 3};
    const Expression* digitOptions[] = {minFractionDigits_.get(), maxFractionDigits_.get()};
    for (std::size_t i = 0; i < 2; ++i) {
        if (digitOptions[i]) {
            const EvaluationResult count = digitOptions[i]->evaluate(context);
            if (!count) {
                return count;
            }
            const auto* d = count->getIf<double>();
            // A result that is not a number counts as 0 digits.
            digits[i] = fractionDigits(d ? *d : 0);
        }
    }
    const auto* n = number->getIf<double>();
    // The narrowing to 8 bits loses nothing, since fractionDigits stops at 20 and the default is
    // 3.
    return Value(platform::formatNumber(texts[0], texts[1], digits[0], static_cast<std::uint8_t>(digits[1]),
                                        n ? *n : 0));
}

void NumberFormat::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*number_);
    // Absent options are skipped, so the visitor is not handed a null expression.
    for (const auto* option :
         {locale_.get(), currency_.get(), minFractionDigits_.get(), maxFractionDigits_.get()}) {
        if (option) {
            visit(*option);
        }
    }
}

bool NumberFormat::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::NumberFormat) {
        return false;
    }
    // The kind has been checked above, which is what makes the unchecked cast valid.
    const auto& rhs = static_cast<const NumberFormat&>(other);
    return *number_ == *rhs.number_ && optionalEqual(locale_, rhs.locale_) &&
           optionalEqual(currency_, rhs.currency_) &&
           optionalEqual(minFractionDigits_, rhs.minFractionDigits_) &&
           optionalEqual(maxFractionDigits_, rhs.maxFractionDigits_);
}

vlr::Value NumberFormat::serialize() const {
    PropertyMap options;
    // These keys have to match the ones in parse, or a serialized expression would lose options
    // when read back.
    const std::pair<const char*, const Expression*> members[] = {
        {"locale", locale_.get()},
        {"currency", currency_.get()},
        {"min-fraction-digits", minFractionDigits_.get()},
        {"max-fraction-digits", maxFractionDigits_.get()},
    };
    for (const auto& [key, option] : members) {
        // Absent options are left out rather than written with their defaults, so reading the
        // result back leaves them absent again.
        if (option) {
            options.emplace(key, option->serialize());
        }
    }
    return std::vector<vlr::Value>{std::string("number-format"), number_->serialize(), std::move(options)};
}

} // namespace vlr::style::expression
