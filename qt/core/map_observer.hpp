/*
 * Declares the receiver that the engine map calls and the signals that carry its events onward.
 * MapPrivate creates it before the engine map, which is given a reference to it, and destroys it
 * afterwards.
 */
#pragma once

#include <QVellora/map.hpp>

#include <vlr/map/map_observer.hpp>

#include <QObject>
#include <QString>

namespace QVellora {

class MapPrivate;

// Turns the engine map's events into Qt signals. Map thread; owned by the map's private object.
class MapObserver final : public QObject, public vlr::MapObserver {
    Q_OBJECT

public:
    explicit MapObserver(MapPrivate* owner);
    ~MapObserver() override;

    void onCameraWillChange(CameraChangeMode mode) override;
    void onCameraIsChanging() override;
    void onCameraDidChange(CameraChangeMode mode) override;
    void onWillStartLoadingMap() override;
    void onDidFinishLoadingMap() override;
    void onDidFailLoadingMap(vlr::MapLoadFailure failure, const std::string& message) override;
    void onWillStartRenderingFrame() override;
    void onDidFinishRenderingFrame(const RenderFrameStatus& status) override;
    void onWillStartRenderingMap() override;
    void onDidFinishRenderingMap(RenderMode mode) override;
    void onDidFinishLoadingStyle() override;
    void onSourceChanged(vlr::style::Source& source) override;

signals:
    void mapChanged(Map::MapChange);
    // Follows the mapChanged that announces the failure; reason carries the engine's message.
    void mapLoadingFailed(Map::MapLoadingFailure, const QString& reason);
    void copyrightsChanged(const QString& copyrightsHtml);

private:
    // Not owned: the owner holds this object and outlives it. onSourceChanged reaches the engine
    // map through it, so that map must be constructed by then.
    MapPrivate* owner_;
};

} // namespace QVellora
