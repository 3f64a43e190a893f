#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/settings.hpp>
#include <QVellora/types.hpp>

#include <QImage>
#include <QMargins>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <utility>

namespace QVellora {

class MapPrivate;

// One map view: camera, style and rendering of the engine map. Lives on the thread that made it,
// which all camera and style operations use; createRenderer, render, updateRenderer,
// destroyRenderer, setExternalDrawable and getFramebufferTextureId belong to the render thread.
class VELLORA_CORE_EXPORT Map : public QObject {
    Q_OBJECT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom)
    Q_PROPERTY(double bearing READ bearing WRITE setBearing)
    Q_PROPERTY(double pitch READ pitch WRITE setPitch)
    Q_PROPERTY(QString styleJson READ styleJson WRITE setStyleJson)
    Q_PROPERTY(QString styleUrl READ styleUrl WRITE setStyleUrl)
    Q_PROPERTY(double scale READ scale WRITE setScale)
    Q_PROPERTY(QVellora::Coordinate coordinate READ coordinate WRITE setCoordinate)
    Q_PROPERTY(QMargins margins READ margins WRITE setMargins)

public:
    enum MapChange {
        ChangeCameraStarting = 0,
        ChangeCameraStartingAnimated,
        ChangeCameraMoving,
        ChangeCameraSettled,
        ChangeCameraSettledAnimated,
        ChangeMapLoadStarting,
        ChangeMapLoadFinished,
        ChangeMapLoadFailed,
        ChangeFrameStarting,
        ChangeFrameFinished,
        ChangeFrameFinishedComplete,
        ChangeMapRenderStarting,
        ChangeMapRenderFinished,
        ChangeMapRenderFinishedComplete,
        ChangeStyleLoaded,
        ChangeSourceChanged,
    };
    Q_ENUM(MapChange)

    enum MapLoadingFailure {
        StyleParseFailure = 0,
        StyleLoadFailure,
        NotFoundFailure,
        OtherFailure,
    };
    Q_ENUM(MapLoadingFailure)

    enum NorthOrientation {
        NorthUpwards = 0,
        NorthRightwards,
        NorthDownwards,
        NorthLeftwards,
    };

    explicit Map(QObject* parent = nullptr, const Settings& settings = Settings(),
                 const QSize& size = QSize(), double pixelRatio = 1.0);
    ~Map() override;

    double latitude() const;
    void setLatitude(double latitude);
    double longitude() const;
    void setLongitude(double longitude);
    double scale() const;
    void setScale(double scale, const QPointF& center = QPointF());
    double zoom() const;
    void setZoom(double zoom);
    double minimumZoom() const;
    double maximumZoom() const;
    double bearing() const;
    void setBearing(double degrees);
    void setBearing(double degrees, const QPointF& center);
    double pitch() const;
    void setPitch(double pitch);
    void pitchBy(double pitch);
    Coordinate coordinate() const;
    void setCoordinate(const Coordinate& coordinate);
    void setCoordinateZoom(const Coordinate& coordinate, double zoom);
    void jumpTo(const CameraOptions& camera);
    void moveBy(const QPointF& offset);
    void scaleBy(double scale, const QPointF& center = QPointF());
    void rotateBy(const QPointF& first, const QPointF& second);
    NorthOrientation northOrientation() const;
    void setNorthOrientation(NorthOrientation orientation);
    void setGestureInProgress(bool inProgress);
    void setTransitionOptions(qint64 duration, qint64 delay = 0);
    QPointF pixelForCoordinate(const Coordinate& coordinate) const;
    Coordinate coordinateForPixel(const QPointF& pixel) const;
    std::pair<Coordinate, double> coordinateZoomForBounds(const Coordinate& southWest,
                                                          const Coordinate& northEast) const;
    std::pair<Coordinate, double> coordinateZoomForBounds(const Coordinate& southWest,
                                                          const Coordinate& northEast, double bearing,
                                                          double pitch);
    QMargins margins() const;
    void setMargins(const QMargins& margins);

    QString styleJson() const;
    void setStyleJson(const QString& json);
    QString styleUrl() const;
    void setStyleUrl(const QString& url);

    // Failures to convert are logged as warnings and change nothing. An id that already exists,
    // or a layer that its source does not take, throws std::runtime_error.
    void addSource(const QString& id, const QVariantMap& params);
    bool sourceExists(const QString& id);
    // Adds the source when there is none of that id; only GeoJSON and image sources change.
    void updateSource(const QString& id, const QVariantMap& params);
    void removeSource(const QString& id);

    // An empty before-id puts the layer on top.
    void addCustomLayer(const QString& id, std::unique_ptr<CustomLayerHostInterface> host,
                        const QString& before = QString());
    void addLayer(const QString& id, const QVariantMap& params, const QString& before = QString());
    bool layerExists(const QString& id);
    void removeLayer(const QString& id);
    QStringList layerIds() const;

    void addImage(const QString& id, const QImage& sprite);
    void removeImage(const QString& id);

    // An invalid variant or an empty list removes the filter.
    void setFilter(const QString& layerId, const QVariant& filter);
    QVariant getFilter(const QString& layerId) const;
    // A string is read as JSON when it parses and else as itself: "5" is a number, "red" text.
    bool setLayoutProperty(const QString& layerId, const QString& propertyName, const QVariant& value);
    bool setPaintProperty(const QString& layerId, const QString& propertyName, const QVariant& value);

    // A null image is ignored. Symbol annotations name the icon; adding it draws no frame.
    void addAnnotationIcon(const QString& name, const QImage& icon);
    // The variant holds a SymbolAnnotation, LineAnnotation or FillAnnotation. Ids count from 0;
    // 0 is also the answer when the variant does not convert, which is logged.
    std::uint32_t addAnnotation(const QVariant& annotation);
    void updateAnnotation(std::uint32_t id, const QVariant& annotation);
    void removeAnnotation(std::uint32_t id);

    void* createRenderer(void* nativeTargetPtr);
    void destroyRenderer();
    void updateRenderer(const QSize& size, double pixelRatio, std::uint32_t fbo = 0);
    void resize(const QSize& size, double pixelRatio = 0.0);
    void setExternalDrawable(void* texturePtr, const QSize& size);
    void setCurrentDrawable(void* texturePtr);
    std::uint32_t getFramebufferTextureId() const;

    bool isFullyLoaded() const;

public slots:
    void render();
    void setConnectionEstablished();
    void triggerRepaint();
    void startStaticRender();
    void* nativeColorTexture() const;

signals:
    void needsRendering();
    void mapChanged(Map::MapChange);
    void mapLoadingFailed(Map::MapLoadingFailure, const QString& reason);
    void copyrightsChanged(const QString& copyrightsHtml);
    void staticRenderFinished(const QString& error);

private:
    Q_DISABLE_COPY(Map)

    MapPrivate* d_ptr = nullptr;
};

} // namespace QVellora
