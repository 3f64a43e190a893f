#pragma once

#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>

#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace QVellora {

// The QML type "Vellora": a map with a style, a centre and a zoom level. Lives on the GUI
// thread; its scene-graph node, on the render thread, shares the map.
class MapQuickItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Vellora)
    Q_PROPERTY(QString style READ style WRITE setStyle)
    Q_PROPERTY(QVariantList coordinate READ coordinate WRITE setCoordinate NOTIFY coordinateChanged)
    Q_PROPERTY(qreal zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)

public:
    explicit MapQuickItem(QQuickItem* parent = nullptr);
    ~MapQuickItem() override;

    QString style() const { return style_; }
    void setStyle(const QString& style);
    QVariantList coordinate() const { return coordinate_; }
    void setCoordinate(const QVariantList& coordinate);
    qreal zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(qreal zoomLevel);

    Q_INVOKABLE void setCoordinateFromPixel(const QPointF& pixel);
    Q_INVOKABLE void pan(const QPointF& offset);
    Q_INVOKABLE void scale(qreal scale, const QPointF& center);

signals:
    void coordinateChanged();
    void zoomLevelChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private slots:
    void initialize();
    void onMapChanged(Map::MapChange change);

private:
    double windowPixelRatio() const;
    void cameraChanged();

    QString style_;
    QVariantList coordinate_;
    qreal zoomLevel_ = 0;
    std::shared_ptr<Map> map_;
    Settings settings_;
    // Bit 1: the size changed; bit 2: the camera changed.
    int syncState_ = 0;
};

} // namespace QVellora
