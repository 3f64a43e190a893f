/*
 * Routes an object's property notify signals into its updateNotify() slot by walking the
 * meta-object at run time.
 */
#include "parameter_completion.hpp"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

namespace QVellora {

void connectPropertyNotifications(QObject* object, int propertyOffset) {
    // The virtual call yields the dynamic meta-object, which also lists properties the QML
    // document declares; the static one would lack them.
    const QMetaObject* meta = object->metaObject();
    const QMetaMethod updateNotify = meta->method(meta->indexOfSlot("updateNotify()"));
    for (int i = propertyOffset; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) {
            QObject::connect(object, property.notifySignal(), object, updateNotify);
        }
    }
}

} // namespace QVellora
