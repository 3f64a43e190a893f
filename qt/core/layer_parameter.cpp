/*
 * Keeps a style layer's type with its layout and paint properties as JSON objects, and emits a
 * separate signal for each of the two groups when it is written.
 */
#include <QVellora/layer_parameter.hpp>

#include <QJsonValue>

namespace QVellora {

LayerParameter::LayerParameter(QObject* parent)
    : StyleParameter(parent) {}

LayerParameter::~LayerParameter() = default;

QString LayerParameter::type() const {
    return type_;
}

void LayerParameter::setType(const QString& type) {
    // A later type is dropped silently; an empty one leaves the field open for the next call.
    if (type_.isEmpty()) {
        type_ = type;
    }
}

QJsonObject LayerParameter::layout() const {
    return layout_;
}

void LayerParameter::setLayout(const QJsonObject& layout) {
    if (layout == layout_) {
        return;
    }
    layout_ = layout;
    emit layoutUpdated();
}

void LayerParameter::setLayoutProperty(const QString& key, const QVariant& value) {
    // Adds the key or replaces its value, and signals even when the value is unchanged, unlike
    // setLayout.
    layout_[key] = QJsonValue::fromVariant(value);
    emit layoutUpdated();
}

QJsonObject LayerParameter::paint() const {
    return paint_;
}

void LayerParameter::setPaint(const QJsonObject& paint) {
    if (paint == paint_) {
        return;
    }
    paint_ = paint;
    emit paintUpdated();
}

void LayerParameter::setPaintProperty(const QString& key, const QVariant& value) {
    paint_[key] = QJsonValue::fromVariant(value);
    emit paintUpdated();
}

} // namespace QVellora
