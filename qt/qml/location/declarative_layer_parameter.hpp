/*
 * Exposes a layer parameter to QML, holding back change notifications and the ready signal until
 * the engine has completed the object.
 */
#pragma once

#include "parameter_completion.hpp"

#include <QVellora/layer_parameter.hpp>

#include <QJsonObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace QVellora {

class DeclarativeLayerParameter : public LayerParameter, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(LayerParameter)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString styleId READ styleId WRITE setStyleId)
    Q_PROPERTY(QString type READ type WRITE setType)
    Q_PROPERTY(QJsonObject layout READ layout WRITE setLayout NOTIFY layoutUpdated)
    Q_PROPERTY(QJsonObject paint READ paint WRITE setPaint NOTIFY paintUpdated)

public:
    explicit DeclarativeLayerParameter(QObject* parent = nullptr)
        : LayerParameter(parent) {}

    void classBegin() override {}
    void componentComplete() override {
        // Connected only now, so changes signalled while the document loads do not reach
        // updateNotify(). styleId and type declare no notify signal here and are skipped.
        connectPropertyNotifications(this, propertyOffset_);
        setReady(true);
        emit ready(this);
    }
};

} // namespace QVellora
