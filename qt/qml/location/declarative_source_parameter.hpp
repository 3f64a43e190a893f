/*
 * Makes a source parameter declarable in QML: the engine creates it, assigns its properties, then
 * calls componentComplete(), which starts change notifications and announces it ready.
 */
#pragma once

#include "parameter_completion.hpp"

#include <QVellora/source_parameter.hpp>

#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace QVellora {

class DeclarativeSourceParameter : public SourceParameter, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(SourceParameter)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString styleId READ styleId WRITE setStyleId)
    Q_PROPERTY(QString type READ type WRITE setType)

public:
    explicit DeclarativeSourceParameter(QObject* parent = nullptr)
        : SourceParameter(parent) {}

    // A JavaScript object or array given as "data" becomes its indented JSON text.
    QVariant parsedProperty(const char* propertyName) const override;

    // Nothing to prepare, but the interface declares it pure virtual.
    void classBegin() override {}
    void componentComplete() override {
        // Done before the ready signal, so a change made by a receiver of that signal is already
        // reported.
        connectPropertyNotifications(this, propertyOffset_);
        setReady(true);
        emit ready(this);
    }
};

} // namespace QVellora
