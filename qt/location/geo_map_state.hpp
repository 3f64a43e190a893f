#pragma once

#include "map_item.hpp"

#include <QVellora/export_location.hpp>
#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>
#include <QVellora/style_change.hpp>

#include <QGeoCoordinate>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <vector>

class QQuickWindow;
class QSGNode;

namespace QVellora {

class StyleParameter;

// The state of a Qt Location geo map that is not Qt Location's: what changed since the last
// scene-graph update, the map items and style parameters it draws, and the style changes
// waiting for the map's style. Qt Location's geo map forwards its hooks here and hands its
// scene-graph update to updateSceneGraph; everything else runs on the GUI thread.
class VELLORA_LOCATION_EXPORT GeoMapState : public QObject {
    Q_OBJECT

public:
    enum SyncFlag {
        ViewportSizeChanged = 1,
        CameraDataChanged = 2,
        MapTypeChanged = 4,
        VisibleAreaChanged = 8,
        AllChanged = 15,
    };

    // Qt Location's camera: its zoom level counts 256-pixel tiles.
    struct Camera {
        double zoomLevel = 0;
        double bearing = 0;
        double tilt = 0;
        QGeoCoordinate center{0, 0};
    };

    explicit GeoMapState(QObject* parent = nullptr);
    ~GeoMapState() override;

    // Read only when the map is made.
    const Settings& settings() const;
    void setSettings(const Settings& settings);
    // The layer before which item and parameter layers go; empty for on top. Used by every
    // change queued afterwards.
    QString mapItemsBefore() const;
    void setMapItemsBefore(const QString& id);

    // A parameter is held once, in order of addition, and not owned; one destroyed is let go.
    // Its additions and removals are queued whether or not the style is ready.
    void addStyleParameter(StyleParameter* parameter);
    void removeStyleParameter(StyleParameter* parameter);
    void clearStyleParameters();
    const QList<StyleParameter*>& styleParameters() const;

    // Items of a type that is not drawn are not held and give no change; changes of an item not
    // held give none either.
    void addMapItem(const MapItem& item);
    void removeMapItem(const MapItem& item);
    // Visibility, opacity or colour.
    void mapItemPropertyChanged(const MapItem& item);
    // The colour or width of a border or line.
    void mapItemSubPropertyChanged(const MapItem& item);
    void mapItemGeometryChanged(const MapItem& item);
    // A border width, which is not drawn.
    void mapItemUnsupportedPropertyChanged();

    void setViewportSize(const QSize& size);
    QSize viewportSize() const;
    void setCamera(const Camera& camera);
    // The metadata of the active map type; its "url" is the style.
    void setActiveMapType(const QVariantMap& metadata);
    // Already clamped to the viewport by Qt Location.
    void setVisibleArea(const QRectF& area);
    QRectF visibleArea() const;

    // A new map: everything is sent to it again.
    void markAllChanged();
    int syncState() const;
    bool isStyleReady() const;
    std::size_t pendingChangeCount() const;

    // Sends what changed to the map: style, margins, camera, then the viewport size through
    // resize, then the pending changes once its style is ready.
    void synchronize(Map& map, const std::function<void(const QSize&)>& resize = {});

    // The geo map's scene-graph update, on Qt Quick's render thread while the GUI thread waits:
    // none while the viewport is empty or no GL context is current; else the node (made with
    // its map on the first update, which then gets everything), synchronized and rendered.
    QSGNode* updateSceneGraph(QSGNode* oldNode, QQuickWindow* window);
    // Whether the GL context lives on another thread than the application; known after the
    // first rendered update.
    bool isThreadedRendering() const;
    // While rendering is threaded and the map is not fully loaded, changed is emitted every
    // 250 ms.
    bool isRefreshing() const;

public slots:
    void onMapChanged(QVellora::Map::MapChange change);

signals:
    // A scene-graph update is wanted.
    void changed();

private slots:
    void onStyleParameterUpdated(QVellora::StyleParameter* parameter);

private:
    const MapItem* heldItem(const MapItem& item) const;
    void queue(StyleChange::List changes);
    void queueProperties(const MapItem& item, bool paintOnly);

    Settings settings_;
    QString mapItemsBefore_;
    QList<StyleParameter*> styleParameters_;
    std::vector<MapItem> items_;
    bool styleReady_ = false;
    int syncState_ = 0;
    StyleChange::List styleChanges_;
    QSize viewportSize_;
    Camera camera_;
    QVariantMap mapType_;
    QRectF visibleArea_;
    QTimer refreshTimer_;
    bool threadingChecked_ = false;
    bool threadedRendering_ = false;
};

} // namespace QVellora
