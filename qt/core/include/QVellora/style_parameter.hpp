#pragma once

#include <QVellora/export_core.hpp>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace QVellora {

// One element an application adds to a map's style, named by its style id. Everything but
// the fixed members is a Qt property of the concrete object (declared by a subclass, often a
// QML document, or dynamic), read through introspection. Lives on the thread that made it.
class VELLORA_CORE_EXPORT StyleParameter : public QObject {
    Q_OBJECT

public:
    explicit StyleParameter(QObject* parent = nullptr);
    ~StyleParameter() override;

    // Equal when their declared properties are: the same names in the same order, with equal
    // values. Class, parent, object name and readiness do not count.
    bool operator==(const StyleParameter& other) const;

    bool isReady() const;

    QString styleId() const;
    // Only the first non-empty id is kept.
    void setStyleId(const QString& id);

    // The declared properties beyond QObject's; dynamic ones are not included.
    QVariantMap toVariantMap() const;
    // Declared or dynamic.
    bool hasProperty(const char* propertyName) const;
    virtual QVariant parsedProperty(const char* propertyName) const;
    // Writes a declared property and emits updated, whether it was written or not.
    void updateProperty(const char* propertyName, const QVariant& value);

public slots:
    void updateNotify();

signals:
    void ready(StyleParameter* parameter);
    void updated(StyleParameter* parameter);

protected:
    void setReady(bool value);

    int propertyOffset_;
    bool ready_ = false;
    QString styleId_;

private:
    Q_DISABLE_COPY(StyleParameter)
};

} // namespace QVellora
