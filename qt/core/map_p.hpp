#pragma once

#include "map_observer.hpp"
#include "map_renderer.hpp"
#include "renderer_observer_forwarder.hpp"
#include "resource_transform_actor.hpp"

#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/map/map.hpp>
#include <vlr/renderer/renderer_frontend.hpp>
#include <vlr/util/geo.hpp>

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace QVellora {

// The engine side of one map and its renderer frontend: frames made on the map's thread wait
// here until the render thread takes them. The recursive mutex guards what both threads reach
// and is taken before the map renderer's own.
class MapPrivate final : public QObject, public vlr::RendererFrontend {
    Q_OBJECT

public:
    MapPrivate(Map* map, const Settings& settings, const QSize& size, double pixelRatio);
    ~MapPrivate() override;

    // vlr::RendererFrontend, map thread.
    void reset() override {}
    void setObserver(vlr::RendererObserver& observer) override;
    void update(std::shared_ptr<vlr::UpdateParameters> parameters) override;
    vlr::SchedulerHandle getThreadPool() const override { return schedulerHandle_; }

    // Render thread.
    void createRenderer();
    void destroyRenderer();
    void render();
    void updateRenderer(const QSize& size, std::uint32_t framebuffer, double pixelRatio);
    void setExternalDrawable(std::uint32_t texture, const QSize& size);
    void setCurrentDrawable();
    std::uint32_t framebufferTextureId();

    vlr::Map& engineMap() { return *engineMap_; }
    const vlr::Map& engineMap() const { return *engineMap_; }

    MapObserver& mapObserver() { return *mapObserver_; }
    vlr::RendererObserver* rendererObserver() { return rendererObserver_.get(); }

    vlr::EdgeInsets margins;

public slots:
    void requestRendering();

signals:
    void needsRendering();

private:
    void emitNeedsRenderingOnce();

    std::unique_ptr<vlr::Map> engineMap_;
    std::recursive_mutex rendererMutex_;
    std::unique_ptr<RendererObserverForwarder> rendererObserver_;
    std::shared_ptr<vlr::UpdateParameters> pendingParameters_;
    std::unique_ptr<MapObserver> mapObserver_;
    std::unique_ptr<MapRenderer> mapRenderer_;
    std::unique_ptr<ResourceTransformActor> resourceTransform_;
    Settings::GLContextMode contextMode_;
    double pixelRatio_;
    QString localFontFamily_;
    std::atomic<bool> renderQueued_{false};
    vlr::SchedulerHandle schedulerHandle_;
};

} // namespace QVellora
