/*
 * Makes the filter parameter a QML element that reports itself ready only once QML has finished
 * creating it.
 */
#pragma once

#include "parameter_completion.hpp"

#include <QVellora/filter_parameter.hpp>

#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace QVellora {

class DeclarativeFilterParameter : public FilterParameter, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(FilterParameter)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString styleId READ styleId WRITE setStyleId)
    Q_PROPERTY(QVariantList expression READ expression WRITE setExpression NOTIFY expressionUpdated)

public:
    explicit DeclarativeFilterParameter(QObject* parent = nullptr)
        : FilterParameter(parent) {}

    void classBegin() override {}
    void componentComplete() override {
        // QML calls this after the initial property values are set. Notifications are connected
        // before the ready signal, so its receivers get a parameter already wired up.
        connectPropertyNotifications(this, propertyOffset_);
        setReady(true);
        emit ready(this);
    }
};

} // namespace QVellora
