#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <memory>

namespace vlr::style::expression {

// ["number-format", number, {"locale": string, "currency": string,
// "min-fraction-digits": number, "max-fraction-digits": number}].
class NumberFormat final : public Expression {
public:
    NumberFormat(std::unique_ptr<Expression> number, std::unique_ptr<Expression> locale,
                 std::unique_ptr<Expression> currency, std::unique_ptr<Expression> minFractionDigits,
                 std::unique_ptr<Expression> maxFractionDigits);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "number-format"; }

private:
    std::unique_ptr<Expression> number_;
    std::unique_ptr<Expression> locale_;
    std::unique_ptr<Expression> currency_;
    std::unique_ptr<Expression> minFractionDigits_;
    std::unique_ptr<Expression> maxFractionDigits_;
};

// A fraction-digit count as the formatter takes it: truncated toward zero and
// clamped to 0..20, NaN giving 0.
unsigned fractionDigits(double digits);

} // namespace vlr::style::expression
