#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/style/property_expression.hpp>
#include <vlr/util/color.hpp>

#include <memory>
#include <variant>

namespace vlr::style::expression {

struct FormatExpressionSection {
    explicit FormatExpressionSection(std::shared_ptr<Expression> content_)
        : content(std::move(content_)) {}

    std::shared_ptr<Expression> content;
    std::shared_ptr<Expression> fontScale;
    std::shared_ptr<Expression> textFont;
    std::shared_ptr<Expression> textColor;
};

// ["format", section, options?, section, options?, ...]: formatted text from
// text and image sections, each text optionally with its own font scale,
// font stack and colour.
class FormatExpression final : public Expression {
public:
    explicit FormatExpression(std::vector<FormatExpressionSection> sections);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "format"; }

    const std::vector<FormatExpressionSection>& getSections() const { return sections_; }

private:
    std::vector<FormatExpressionSection> sections_;
};

// Gives a paint property the value that the text section being laid out
// carries for it, else the property's own default. Built by the symbol
// layer, never parsed.
class FormatSectionOverride final : public Expression {
public:
    using Default = std::variant<Color, std::shared_ptr<const Expression>>;

    FormatSectionOverride(ValueType type, Default defaultValue, std::string propertyName);
    // Of a property expression only its expression is used.
    FormatSectionOverride(ValueType type, const PropertyExpression<Color>& defaultValue,
                          std::string propertyName)
        : FormatSectionOverride(std::move(type), Default(defaultValue.getSharedExpression()),
                                std::move(propertyName)) {}

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    std::string operatorName() const override { return "format-section-override"; }

private:
    Default default_;
    std::string propertyName_;
};

// The properties of one laid-out section as the section override reads them
// from the evaluation context: "text-color" when the section has a colour.
vlr::Value formattedSectionProperties(const FormattedSection& section);

} // namespace vlr::style::expression
