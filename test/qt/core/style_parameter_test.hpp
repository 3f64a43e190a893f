/*
 * Gives tests a layer parameter whose source and source layer are declared Qt properties, so they
 * can be found through the meta-object and announce their changes by signal.
 */
#pragma once

#include <QVellora/layer_parameter.hpp>

#include <QString>

namespace vlr::test {

// A layer parameter with properties of its own, as a QML document declares them.
class DeclaredLayer : public QVellora::LayerParameter {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceLayer READ sourceLayer WRITE setSourceLayer NOTIFY sourceLayerChanged)

public:
    using QVellora::LayerParameter::LayerParameter;

    QString source() const { return source_; }
    // Emits on each call, even when the value stays the same, so a listener counts writes and not
    // differences.
    void setSource(const QString& source) {
        source_ = source;
        emit sourceChanged();
    }
    QString sourceLayer() const { return sourceLayer_; }
    void setSourceLayer(const QString& sourceLayer) {
        sourceLayer_ = sourceLayer;
        emit sourceLayerChanged();
    }

signals:
    void sourceChanged();
    void sourceLayerChanged();

private:
    QString source_;
    QString sourceLayer_;
};

} // namespace vlr::test
