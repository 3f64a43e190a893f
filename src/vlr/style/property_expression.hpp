#pragma once

#include <vlr/style/expression/expression.hpp>

#include <memory>
#include <optional>

namespace vlr::style {

// The expression form of a style property: the shared, immutable expression
// and the value declared for when evaluation fails.
template <class T> class PropertyExpression {
public:
    explicit PropertyExpression(std::unique_ptr<expression::Expression> expression_,
                                std::optional<T> defaultValue_ = std::nullopt)
        : expression(std::move(expression_))
        , defaultValue(std::move(defaultValue_)) {}
    explicit PropertyExpression(std::shared_ptr<const expression::Expression> expression_,
                                std::optional<T> defaultValue_ = std::nullopt)
        : expression(std::move(expression_))
        , defaultValue(std::move(defaultValue_)) {}

    const expression::Expression& getExpression() const { return *expression; }
    const std::shared_ptr<const expression::Expression>& getSharedExpression() const { return expression; }

    std::shared_ptr<const expression::Expression> expression;
    std::optional<T> defaultValue;
};

} // namespace vlr::style
