/*
 * Builds the engine map from the settings and passes its frames to a renderer that may come and
 * go. The engine calls update() with new parameters, which go to the renderer or wait in
 * pendingParameters_ until createRenderer() makes one. Each handover asks for a redraw through
 * needsRendering, and the render thread answers with render(). Renderer calls made while no
 * renderer exists do nothing.
 */
#include "map_p.hpp"

#include <vlr/map/action_journal.hpp>
#include <vlr/map/map_options.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/util/client_options.hpp>

#include <QMetaType>

namespace QVellora {

namespace {

vlr::ClientOptions makeClientOptions(const Settings& settings) {
    return vlr::ClientOptions()
        .withName(settings.clientName().toStdString())
        .withVersion(settings.clientVersion().toStdString());
}

vlr::ResourceOptions makeResourceOptions(const Settings& settings) {
    vlr::ResourceOptions options;
    // A key goes only to the provider whose templates the settings carry.
    if (settings.customTileServerOptions()) {
        options.setApiKey(settings.apiKey().toStdString());
        options.setTileServerOptions(settings.tileServerOptions());
    }
    options.setAssetPath(settings.assetPath().toStdString())
        .setCachePath(settings.cacheDatabasePath().toStdString())
        .setMaximumCacheSize(settings.cacheDatabaseMaximumSize());
    return options;
}

// Fractions are cut off, not rounded: 333 by 200 at a ratio of 1.5 gives 499 by 300.
vlr::Size physicalSize(const QSize& size, double pixelRatio) {
    return {static_cast<std::uint32_t>(size.width() * pixelRatio),
            static_cast<std::uint32_t>(size.height() * pixelRatio)};
}

} // namespace

MapPrivate::MapPrivate(Map* map, const Settings& settings, const QSize& size, double pixelRatio)
    : QObject(map)
    , margins(0, 0, 0, 0)
    , contextMode_(settings.contextMode())
    , pixelRatio_(pixelRatio)
    , localFontFamily_(settings.localFontFamily()) {
    // The engine map takes a reference to the observer, so the observer comes first. Its signals
    // are connected before the map is built so that events raised during construction are passed
    // on too.
    mapObserver_ = std::make_unique<MapObserver>(this);
    // Queued connections copy their arguments, which needs these types known to Qt's meta-type
    // system.
    qRegisterMetaType<Map::MapChange>("Map::MapChange");
    qRegisterMetaType<Map::MapLoadingFailure>("Map::MapLoadingFailure");
    qRegisterMetaType<Coordinate>("QVellora::Coordinate");
    connect(mapObserver_.get(), &MapObserver::mapChanged, map, &Map::mapChanged);
    connect(mapObserver_.get(), &MapObserver::mapLoadingFailed, map, &Map::mapLoadingFailed);
    connect(mapObserver_.get(), &MapObserver::copyrightsChanged, map, &Map::copyrightsChanged);

    const auto resourceOptions = makeResourceOptions(settings);
    const auto lookupClientOptions = makeClientOptions(settings);
    // The mode enums are cast by number, so the settings' values must stay equal to the engine's.
    // The size given here is the logical one, with the pixel ratio kept beside it.
    const auto mapOptions =
        vlr::MapOptions()
            .withMapMode(static_cast<vlr::MapMode>(settings.mapMode()))
            .withConstrainMode(static_cast<vlr::ConstrainMode>(settings.constrainMode()))
            .withViewportMode(static_cast<vlr::ViewportMode>(settings.viewportMode()))
            .withNorthOrientation(vlr::NorthOrientation::Upwards)
            .withCrossSourceCollisions(true)
            .withSize({static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())})
            .withPixelRatio(static_cast<float>(pixelRatio));
    vlr::util::ActionJournal::Options journalOptions;
    journalOptions.enabled = false;
    engineMap_ = std::make_unique<vlr::Map>(*this, *mapObserver_, mapOptions, resourceOptions,
                                            makeClientOptions(settings), journalOptions);

    if (auto function = settings.resourceTransform()) {
        // The current scheduler is dereferenced, so with a transform set the constructing thread
        // must already have an engine scheduler.
        resourceTransform_ =
            std::make_unique<ResourceTransformActor>(*vlr::Scheduler::getCurrent(), std::move(function));
        if (auto source = vlr::FileSourceManager::get()->getFileSource(
                vlr::FileSourceType::Network, resourceOptions, lookupClientOptions)) {
            source->setResourceTransform(resourceTransform_->makeTransform());
        }
    }

    // Queued because the signal can be raised on either thread and while rendererMutex_ is held.
    // The map's own signal then runs from its thread's event loop, outside the lock.
    connect(this, &MapPrivate::needsRendering, map, &Map::needsRendering, Qt::QueuedConnection);
}

// The explicit order matters: left to reverse declaration order, the map observer and the mutex
// would be destroyed before the engine map that can still call into them. The forwarder goes after
// the renderer, which holds a plain pointer to it.
MapPrivate::~MapPrivate() {
    // The renderer goes first, while the engine map and the observers it reports to still exist.
    resourceTransform_.reset();
    {
        std::lock_guard lock(rendererMutex_);
        mapRenderer_.reset();
    }
    rendererObserver_.reset();
    engineMap_.reset();
    mapObserver_.reset();
    pendingParameters_.reset();
}

// exchange() returns the old flag, so only the first request since the last render() emits; three
// requests before a frame give one signal.
void MapPrivate::emitNeedsRenderingOnce() {
    if (!renderQueued_.exchange(true)) {
        emit needsRendering();
    }
}

void MapPrivate::setObserver(vlr::RendererObserver& observer) {
    // The forwarder is kept even without a renderer, since createRenderer() installs it later. It
    // is bound to the calling thread's scheduler, which must exist.
    rendererObserver_ = std::make_unique<RendererObserverForwarder>(observer, *vlr::Scheduler::getCurrent());
    std::lock_guard lock(rendererMutex_);
    if (mapRenderer_) {
        mapRenderer_->setObserver(rendererObserver_.get());
    }
}

void MapPrivate::update(std::shared_ptr<vlr::UpdateParameters> parameters) {
    std::lock_guard lock(rendererMutex_);
    // Without a renderer only the newest frame is kept and no redraw is requested;
    // createRenderer() makes up for both.
    pendingParameters_ = std::move(parameters);
    if (mapRenderer_) {
        mapRenderer_->updateParameters(std::move(pendingParameters_));
        pendingParameters_.reset();
        emitNeedsRenderingOnce();
    }
}

void MapPrivate::requestRendering() {
    emitNeedsRenderingOnce();
}

void MapPrivate::createRenderer() {
    std::lock_guard lock(rendererMutex_);
    if (mapRenderer_) {
        return;
    }
    mapRenderer_ = std::make_unique<MapRenderer>(contextMode_, localFontFamily_, pixelRatio_);
    connect(mapRenderer_.get(), &MapRenderer::needsRendering, this, &MapPrivate::requestRendering);
    mapRenderer_->setObserver(rendererObserver_.get());
    const auto options = engineMap_->getMapOptions();
    const auto size = options.size();
    const double ratio = options.pixelRatio();
    // The map options hold a logical size, so it is scaled here: 400 by 300 at ratio 2 becomes 800
    // by 600. Framebuffer 0 serves until updateRenderer() names another.
    mapRenderer_->backend().updateRenderer(
        {static_cast<std::uint32_t>(size.width * ratio), static_cast<std::uint32_t>(size.height * ratio)}, 0);
    if (pendingParameters_) {
        // The pointer is copied, not moved, so this frame also stays here until the next update().
        mapRenderer_->updateParameters(pendingParameters_);
        emitNeedsRenderingOnce();
    }
}

void MapPrivate::destroyRenderer() {
    std::lock_guard lock(rendererMutex_);
    mapRenderer_.reset();
}

void MapPrivate::render() {
    std::lock_guard lock(rendererMutex_);
    if (!mapRenderer_) {
        return;
    }
    // Cleared before drawing, so that a request raised during the frame queues another one.
    // Clearing it afterwards would lose that request.
    renderQueued_.store(false);
    mapRenderer_->render();
}

void MapPrivate::updateRenderer(const QSize& size, std::uint32_t framebuffer, double pixelRatio) {
    std::lock_guard lock(rendererMutex_);
    if (mapRenderer_) {
        mapRenderer_->backend().updateRenderer(physicalSize(size, pixelRatio), framebuffer);
    }
}

// The size is taken as physical pixels and is not scaled, unlike in updateRenderer().
void MapPrivate::setExternalDrawable(std::uint32_t texture, const QSize& size) {
    std::lock_guard lock(rendererMutex_);
    if (mapRenderer_) {
        mapRenderer_->backend().setOpenGLRenderTarget(
            texture, {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())});
    }
}

void MapPrivate::setCurrentDrawable() {
    std::lock_guard lock(rendererMutex_);
}

std::uint32_t MapPrivate::framebufferTextureId() {
    std::lock_guard lock(rendererMutex_);
    // Zero means that there is no renderer yet.
    return mapRenderer_ ? mapRenderer_->backend().colorTexture() : 0;
}

} // namespace QVellora
