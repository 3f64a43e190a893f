/*
 * Keeps a filter expression and emits expressionUpdated() only when a new value differs, after
 * storing it, so that slots read the new one.
 */
#include <QVellora/filter_parameter.hpp>

namespace QVellora {

FilterParameter::FilterParameter(QObject* parent)
    : StyleParameter(parent) {}

FilterParameter::~FilterParameter() = default;

QVariantList FilterParameter::expression() const {
    return expression_;
}

void FilterParameter::setExpression(const QVariantList& expression) {
    if (expression == expression_) {
        return;
    }
    expression_ = expression;
    emit expressionUpdated();
}

} // namespace QVellora
