/*
 * Turns a source's "data" property into JSON text when QML supplied it as a JavaScript value, and
 * leaves other lookups to the base class.
 */
#include "declarative_source_parameter.hpp"

#include <QJSValue>
#include <QJsonDocument>

#include <cstring>

namespace QVellora {

QVariant DeclarativeSourceParameter::parsedProperty(const char* propertyName) const {
    const QVariant value = property(propertyName);
    // QJSValue is registered at run time, with an id from QMetaType::User up; a plain string has a
    // lower, built-in id and goes to the base class.
    if (!hasProperty(propertyName) || !value.isValid() || value.metaType().id() < QMetaType::User ||
        std::strcmp(propertyName, "data") != 0) {
        return SourceParameter::parsedProperty(propertyName);
    }
    const QJsonDocument document = QJsonDocument::fromVariant(value.value<QJSValue>().toVariant());
    return document.toJson(QJsonDocument::Indented);
}

} // namespace QVellora
