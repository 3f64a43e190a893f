#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/style_parameter.hpp>

#include <QVariantList>

namespace QVellora {

// The filter expression of the layer whose id is the style id.
class VELLORA_CORE_EXPORT FilterParameter : public StyleParameter {
    Q_OBJECT

public:
    explicit FilterParameter(QObject* parent = nullptr);
    ~FilterParameter() override;

    QVariantList expression() const;
    void setExpression(const QVariantList& expression);

signals:
    void expressionUpdated();

protected:
    QVariantList expression_;
};

} // namespace QVellora
