/*
 * Lets a QML document declare an image parameter that reports its changes and counts as ready only
 * once the engine has finished setting it up.
 */
#pragma once

#include "parameter_completion.hpp"

#include <QVellora/image_parameter.hpp>

#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace QVellora {

class DeclarativeImageParameter : public ImageParameter, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImageParameter)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString styleId READ styleId WRITE setStyleId)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceUpdated)

public:
    explicit DeclarativeImageParameter(QObject* parent = nullptr)
        : ImageParameter(parent) {}

    void classBegin() override {}
    void componentComplete() override {
        connectPropertyNotifications(this, propertyOffset_);
        // The flag is set before the signal, because DeclarativeStyle::addParameter tests
        // isReady() when the signal calls it.
        setReady(true);
        emit ready(this);
    }
};

} // namespace QVellora
