#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <memory>

namespace vlr::style::expression {

// ["collator", {"case-sensitive": boolean, "diacritic-sensitive": boolean,
// "locale": string}]. Collation is locale-free: the locale is evaluated, so
// that its errors surface, and then dropped.
class CollatorExpression final : public Expression {
public:
    CollatorExpression(std::unique_ptr<Expression> caseSensitive,
                       std::unique_ptr<Expression> diacriticSensitive, std::unique_ptr<Expression> locale);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "collator"; }

private:
    std::unique_ptr<Expression> caseSensitive_;
    std::unique_ptr<Expression> diacriticSensitive_;
    std::unique_ptr<Expression> locale_;
};

// The collator's comparison of two UTF-8 strings: negative, zero or positive.
int compare(const Collator& collator, const std::string& lhs, const std::string& rhs);

} // namespace vlr::style::expression
