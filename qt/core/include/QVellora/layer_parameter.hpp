#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/style_parameter.hpp>

#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace QVellora {

// A style layer: its type, its layout and paint objects (keys in camel case or as the style
// names them), and its other members (source, sourceLayer, ...) as properties.
class VELLORA_CORE_EXPORT LayerParameter : public StyleParameter {
    Q_OBJECT

public:
    explicit LayerParameter(QObject* parent = nullptr);
    ~LayerParameter() override;

    QString type() const;
    // Only the first non-empty type is kept.
    void setType(const QString& type);

    QJsonObject layout() const;
    void setLayout(const QJsonObject& layout);
    // Emits layoutUpdated even when the value is unchanged.
    Q_INVOKABLE void setLayoutProperty(const QString& key, const QVariant& value);

    QJsonObject paint() const;
    void setPaint(const QJsonObject& paint);
    // Emits paintUpdated even when the value is unchanged.
    Q_INVOKABLE void setPaintProperty(const QString& key, const QVariant& value);

signals:
    void layoutUpdated();
    void paintUpdated();

protected:
    QString type_;
    QJsonObject layout_;
    QJsonObject paint_;
};

} // namespace QVellora
