/*
 * Builds collator values from an options object and compares strings with them. Parsing makes one
 * child expression per option, evaluation reduces the two flag children to a Collator value, and
 * compare later hands those flags to the platform's collator. The locale takes part in parsing,
 * equality and serialization but not in the resulting value.
 */
#include <vlr/platform/collator.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/collator_expression.hpp>
#include <vlr/style/expression/literal.hpp>

namespace vlr::style::expression {

using namespace conversion;

// The dependencies are read from the arguments before the member initializers move them. Only the
// locale may be null; both flags are dereferenced at once.
CollatorExpression::CollatorExpression(std::unique_ptr<Expression> caseSensitive,
                                       std::unique_ptr<Expression> diacriticSensitive,
                                       std::unique_ptr<Expression> locale)
    : Expression(ExpressionKind::Collator, type::Collator,
                 // Collators count as feature data so that the comparisons
                 // taking them are never folded away.
                 caseSensitive->dependencies() | diacriticSensitive->dependencies() |
                     (locale ? locale->dependencies() : Dependency::None) | Dependency::Feature)
    , caseSensitive_(std::move(caseSensitive))
    , diacriticSensitive_(std::move(diacriticSensitive))
    , locale_(std::move(locale)) {}

ParseResult CollatorExpression::parse(const GenericValue& value, ExpressionParser& parser) {
    if (arrayLength(value) != 2) {
        parser.error("Expected one argument.");
        return std::nullopt;
    }
    const GenericValue options = arrayMember(value, 1);
    if (!isObject(options)) {
        parser.error("Collator options argument must be an object.");
        return std::nullopt;
    }

    // Tells an absent option from a bad one: an absent key gives a literal false, while a present
    // key that does not parse gives nothing and makes parse fail.
    const auto flag = [&](const char* key) -> ParseResult {
        if (auto member = objectMember(options, key)) {
            return parser.parseChild(*member, 1, type::Boolean);
        }
        return std::make_unique<Literal>(Value(false));
    };
    auto caseSensitive = flag("case-sensitive");
    if (!caseSensitive) {
        return std::nullopt;
    }
    auto diacriticSensitive = flag("diacritic-sensitive");
    if (!diacriticSensitive) {
        return std::nullopt;
    }
    // Stays null when the option is absent, and the other methods test for that.
    std::unique_ptr<Expression> locale;
    if (auto member = objectMember(options, "locale")) {
        auto parsed = parser.parseChild(*member, 1, type::String);
        if (!parsed) {
            return std::nullopt;
        }
        locale = std::move(*parsed);
    }
    return std::make_unique<CollatorExpression>(std::move(*caseSensitive), std::move(*diacriticSensitive),
                                                std::move(locale));
}

// Children are evaluated in a fixed order, case, diacritic, then locale, and the first error is
// returned.
EvaluationResult CollatorExpression::evaluate(const EvaluationContext& context) const {
    const EvaluationResult caseSensitive = caseSensitive_->evaluate(context);
    if (!caseSensitive) {
        return caseSensitive;
    }
    const EvaluationResult diacriticSensitive = diacriticSensitive_->evaluate(context);
    if (!diacriticSensitive) {
        return diacriticSensitive;
    }
    if (locale_) {
        const EvaluationResult locale = locale_->evaluate(context);
        if (!locale) {
            return locale;
        }
    }
    // A flag that does not hold a boolean reads as false, so the pointer tests also avoid a null
    // dereference.
    const bool* cs = caseSensitive->getIf<bool>();
    const bool* ds = diacriticSensitive->getIf<bool>();
    return Value(Collator(cs && *cs, ds && *ds));
}

void CollatorExpression::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*caseSensitive_);
    visit(*diacriticSensitive_);
    if (locale_) {
        visit(*locale_);
    }
}

bool CollatorExpression::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Collator) {
        return false;
    }
    const auto& rhs = static_cast<const CollatorExpression&>(other);
    // Presence is compared first, so the right-hand locale is dereferenced only when both nodes
    // have one.
    if (bool(locale_) != bool(rhs.locale_) || (locale_ && !(*locale_ == *rhs.locale_))) {
        return false;
    }
    return *caseSensitive_ == *rhs.caseSensitive_ && *diacriticSensitive_ == *rhs.diacriticSensitive_;
}

// Both flags are written even if the source left them out, so an empty options object comes back
// with two explicit entries.
vlr::Value CollatorExpression::serialize() const {
    PropertyMap options;
    options.emplace("case-sensitive", caseSensitive_->serialize());
    options.emplace("diacritic-sensitive", diacriticSensitive_->serialize());
    if (locale_) {
        options.emplace("locale", locale_->serialize());
    }
    return std::vector<vlr::Value>{std::string("collator"), std::move(options)};
}

int compare(const Collator& collator, const std::string& lhs, const std::string& rhs) {
    // The platform collator holds two flags over process-wide collation data,
    // so making one per comparison costs nothing worth sharing.
    return platform::Collator(collator.caseSensitive(), collator.diacriticSensitive()).compare(lhs, rhs);
}

} // namespace vlr::style::expression
