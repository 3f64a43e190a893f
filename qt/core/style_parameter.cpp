/*
 * Base of the objects that describe part of a style through Qt properties. What subclasses
 * declare, from propertyOffset_ on, is the content that toVariantMap collects and operator==
 * compares. The updated signal carries the object itself, so one slot can serve many parameters.
 */
#include <QVellora/style_parameter.hpp>

#include <QByteArray>
#include <QMetaProperty>

#include <cstring>

namespace QVellora {

StyleParameter::StyleParameter(QObject* parent)
    : QObject(parent)
    , propertyOffset_(StyleParameter::staticMetaObject.propertyCount()) {
    // Queued ready and updated connections carry the pointer.
    qRegisterMetaType<StyleParameter*>();
}

StyleParameter::~StyleParameter() = default;

bool StyleParameter::operator==(const StyleParameter& other) const {
    const QVariantMap mine = toVariantMap();
    const QVariantMap theirs = other.toVariantMap();
    if (mine.size() != theirs.size()) {
        return false;
    }
    // Both maps iterate in key order, so one parallel pass compares them; the size check above
    // keeps b from running past its end.
    for (auto a = mine.cbegin(), b = theirs.cbegin(); a != mine.cend(); ++a, ++b) {
        if (a.key() != b.key() || a.value() != b.value()) {
            return false;
        }
    }
    return true;
}

bool StyleParameter::isReady() const {
    return ready_;
}

void StyleParameter::setReady(bool value) {
    ready_ = value;
}

QString StyleParameter::styleId() const {
    return styleId_;
}

void StyleParameter::setStyleId(const QString& id) {
    // The first non-empty id stays, so changes queued at different times name the same style
    // object.
    if (styleId_.isEmpty()) {
        styleId_ = id;
    }
}

QVariantMap StyleParameter::toVariantMap() const {
    // The object's own meta-object, which for a QML document is its dynamic one.
    const QMetaObject* meta = metaObject();
    QVariantMap map;
    // Starts past the properties of QObject and StyleParameter, so objectName, for example, plays
    // no part in a comparison. Dynamic properties are not in the meta-object and are left out.
    for (int i = propertyOffset_; i < meta->propertyCount(); ++i) {
        const char* name = meta->property(i).name();
        map.insert(QString::fromLatin1(name), property(name));
    }
    return map;
}

bool StyleParameter::hasProperty(const char* propertyName) const {
    if (metaObject()->indexOfProperty(propertyName) >= 0) {
        return true;
    }
    const QList<QByteArray> dynamic = dynamicPropertyNames();
    return dynamic.contains(QByteArray(propertyName));
}

QVariant StyleParameter::parsedProperty(const char* propertyName) const {
    return property(propertyName);
}

void StyleParameter::updateProperty(const char* propertyName, const QVariant& value) {
    const QMetaObject* meta = metaObject();
    const int index = meta->indexOfProperty(propertyName);
    if (index >= 0) {
        meta->property(index).write(this, value);
    }
    // Sent whether or not a declared property was found and written.
    emit updated(this);
}

void StyleParameter::updateNotify() {
    emit updated(this);
}

} // namespace QVellora
