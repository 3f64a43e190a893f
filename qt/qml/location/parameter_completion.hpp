#pragma once

#include <QObject>

namespace QVellora {

// Connects the notify signal of every property from the index on, the QML document's own among
// them, to the object's updateNotify(), so that any change emits updated.
void connectPropertyNotifications(QObject* object, int propertyOffset);

} // namespace QVellora
