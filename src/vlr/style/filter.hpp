#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/util/feature.hpp>

#include <memory>
#include <optional>

namespace vlr::style {

// A layer's feature filter. Without an expression every feature passes; a
// filter written in the legacy syntax also keeps that form to be read back.
class Filter {
public:
    Filter() = default;
    explicit Filter(std::shared_ptr<const expression::Expression> expression_,
                    std::optional<vlr::Value> legacyFilter_ = std::nullopt)
        : expression(std::move(expression_))
        , legacyFilter(std::move(legacyFilter_)) {}

    // True only when the expression yields the boolean true.
    bool evaluate(const expression::EvaluationContext& context) const;
    bool operator()(const expression::EvaluationContext& context) const { return evaluate(context); }

    // The filter as written: the legacy form when it was given so, else the expression's; null
    // without an expression.
    vlr::Value serialize() const;

    std::optional<std::shared_ptr<const expression::Expression>> expression;
    std::optional<vlr::Value> legacyFilter;
};

// Whether two filters count as the same: both without an expression, or both holding the same
// expression object. Separately parsed filters of the same text differ; the JSON form is not read.
bool sameFilterExpression(const Filter& a, const Filter& b);

} // namespace vlr::style
