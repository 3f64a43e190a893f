/*
 * Collects the state of a Qt Location map and carries it to the engine's Map when the scene graph
 * updates. Setters store a value, mark it in syncState_ or queue style changes, and emit changed.
 * updateSceneGraph makes the map node on first use, and synchronize then writes the marked state
 * and, once the style is ready, applies the queue in order. The queue is used up by this, while
 * items_ and styleParameters_ last: onMapChanged fills the queue from them again whenever a new
 * style starts loading.
 */
#include "geo_map_state.hpp"

#include "map_item_conversion.hpp"

#include <QVellora/style_parameter.hpp>
#include <QVellora/texture_node.hpp>

#include <QCoreApplication>
#include <QDebug>
#include <QMargins>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace QVellora {

GeoMapState::GeoMapState(QObject* parent)
    : QObject(parent) {
    // In milliseconds. The timer only repeats changed; updateSceneGraph starts and stops it.
    refreshTimer_.setInterval(250);
    connect(&refreshTimer_, &QTimer::timeout, this, &GeoMapState::changed);
}

GeoMapState::~GeoMapState() = default;

const Settings& GeoMapState::settings() const {
    return settings_;
}

void GeoMapState::setSettings(const Settings& settings) {
    // Read when updateSceneGraph creates a node, so a later change does not reach a map that
    // already exists.
    settings_ = settings;
}

QString GeoMapState::mapItemsBefore() const {
    return mapItemsBefore_;
}

void GeoMapState::setMapItemsBefore(const QString& id) {
    // Used for changes queued from now on; those already in the queue keep the position they were
    // built with.
    mapItemsBefore_ = id;
}

// Parameters.

void GeoMapState::addStyleParameter(StyleParameter* parameter) {
    // Adding the same parameter twice would double its connections and its queued changes.
    if (parameter == nullptr || styleParameters_.contains(parameter)) {
        return;
    }
    styleParameters_.append(parameter);
    connect(parameter, &StyleParameter::updated, this, &GeoMapState::onStyleParameterUpdated);
    // Not owned: one destroyed while held is let go, so that no later load reads it.
    connect(parameter, &QObject::destroyed, this,
            [this, parameter] { styleParameters_.removeOne(parameter); });
    // Queued while the style loads too: a parameter added after the load began would otherwise
    // never reach it. A load that begins later drops the queue and queues every held parameter.
    queue(StyleChange::addParameter(parameter, mapItemsBefore_));
    emit changed();
}

void GeoMapState::removeStyleParameter(StyleParameter* parameter) {
    if (parameter == nullptr) {
        return;
    }
    // With null for signal and slot this drops both connections made by addStyleParameter, the
    // updated one and the destroyed one.
    disconnect(parameter, nullptr, this, nullptr);
    if (styleParameters_.removeOne(parameter)) {
        // Undoes what was queued for it, whether the style is ready or not.
        queue(StyleChange::removeParameter(parameter));
        emit changed();
    }
}

void GeoMapState::clearStyleParameters() {
    // Loops over a copy because removeStyleParameter takes entries out of styleParameters_ on the
    // way.
    const QList<StyleParameter*> held = styleParameters_;
    for (StyleParameter* parameter : held) {
        removeStyleParameter(parameter);
    }
}

const QList<StyleParameter*>& GeoMapState::styleParameters() const {
    return styleParameters_;
}

void GeoMapState::onStyleParameterUpdated(StyleParameter* parameter) {
    // An update delivered late may name a parameter that is no longer held. The pointer is only
    // compared here, not followed, until it is found in the list.
    if (!styleParameters_.contains(parameter)) {
        return;
    }
    // Adding again serves as the update: a known source goes through updateSource, and a known
    // layer keeps its place and gets its layout and paint values anew.
    queue(StyleChange::addParameter(parameter, mapItemsBefore_));
    emit changed();
}

// Map items.

const MapItem* GeoMapState::heldItem(const MapItem& item) const {
    // Items are matched by their object pointer, not by content, so a changed copy still finds its
    // older self. The result points into items_ and is no longer usable once an item is added or
    // erased.
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [&](const MapItem& held) { return held.object == item.object; });
    return it == items_.end() ? nullptr : &*it;
}

void GeoMapState::addMapItem(const MapItem& item) {
    if (item.type == MapItem::NoItem || heldItem(item) != nullptr) {
        return;
    }
    const auto feature = mapItemFeature(item);
    // An item that yields no feature is not held, so later change notices for it are ignored until
    // it is added again.
    if (!feature) {
        return;
    }
    items_.push_back(item);
    queue(StyleChange::addFeature(*feature, mapItemProperties(item), mapItemsBefore_));
    emit changed();
}

void GeoMapState::removeMapItem(const MapItem& item) {
    const MapItem* held = heldItem(item);
    if (held == nullptr) {
        return;
    }
    // Taken from the held copy before the erase, since held points into items_ and is dangling
    // afterwards.
    const auto feature = mapItemFeature(*held);
    items_.erase(items_.begin() + (held - items_.data()));
    if (feature) {
        queue(StyleChange::removeFeature(*feature));
    }
    emit changed();
}

void GeoMapState::queueProperties(const MapItem& item, bool paintOnly) {
    const MapItem* held = heldItem(item);
    if (held == nullptr) {
        return;
    }
    // The stored copy is replaced so that a style loaded later starts from the new values. The
    // pointer difference is the item's index.
    items_[std::size_t(held - items_.data())] = item;
    const QString id = mapItemIdentifier(item);
    StyleChange::List changes;
    for (const FeatureProperty& property : mapItemProperties(item)) {
        // With paintOnly set, a layout property fails this test and the next one, and so is left
        // out.
        if (property.kind == FeatureProperty::LayoutProperty && !paintOnly) {
            changes.push_back(std::make_unique<StyleSetLayoutProperties>(id, property.name, property.value));
        } else if (property.kind == FeatureProperty::PaintProperty) {
            changes.push_back(std::make_unique<StyleSetPaintProperties>(id, property.name, property.value));
        }
    }
    queue(std::move(changes));
    emit changed();
}

void GeoMapState::mapItemPropertyChanged(const MapItem& item) {
    queueProperties(item, false);
}

void GeoMapState::mapItemSubPropertyChanged(const MapItem& item) {
    // A change inside a grouped property concerns paint values alone, so the layout ones are not
    // sent again.
    queueProperties(item, true);
}

void GeoMapState::mapItemGeometryChanged(const MapItem& item) {
    const MapItem* held = heldItem(item);
    if (held == nullptr) {
        return;
    }
    items_[std::size_t(held - items_.data())] = item;
    if (const auto feature = mapItemFeature(item)) {
        StyleChange::List changes;
        // Only the source is sent: its id matches the one already in the style, so the layer and
        // its properties stay untouched.
        changes.push_back(std::make_unique<StyleAddSource>(*feature));
        queue(std::move(changes));
    }
    emit changed();
}

void GeoMapState::mapItemUnsupportedPropertyChanged() {
    qWarning() << "Unsupported property for managed Map item";
}

// Viewport and camera.

void GeoMapState::setViewportSize(const QSize& size) {
    viewportSize_ = size;
    syncState_ |= ViewportSizeChanged;
    emit changed();
}

QSize GeoMapState::viewportSize() const {
    return viewportSize_;
}

void GeoMapState::setCamera(const Camera& camera) {
    camera_ = camera;
    syncState_ |= CameraDataChanged;
    emit changed();
}

void GeoMapState::setActiveMapType(const QVariantMap& metadata) {
    mapType_ = metadata;
    syncState_ |= MapTypeChanged;
    emit changed();
}

void GeoMapState::setVisibleArea(const QRectF& area) {
    // An area equal within qFuzzyCompare's tolerance neither marks anything nor emits changed.
    if (qFuzzyCompare(area.x(), visibleArea_.x()) && qFuzzyCompare(area.y(), visibleArea_.y()) &&
        qFuzzyCompare(area.width(), visibleArea_.width()) &&
        qFuzzyCompare(area.height(), visibleArea_.height())) {
        return;
    }
    visibleArea_ = area;
    syncState_ |= VisibleAreaChanged;
    emit changed();
}

QRectF GeoMapState::visibleArea() const {
    return visibleArea_;
}

void GeoMapState::markAllChanged() {
    syncState_ = AllChanged;
}

int GeoMapState::syncState() const {
    return syncState_;
}

bool GeoMapState::isStyleReady() const {
    return styleReady_;
}

std::size_t GeoMapState::pendingChangeCount() const {
    return styleChanges_.size();
}

void GeoMapState::synchronize(Map& map, const std::function<void(const QSize&)>& resize) {
    // A map type without "url" leaves the current style in place.
    if ((syncState_ & MapTypeChanged) != 0 && mapType_.contains(QStringLiteral("url"))) {
        map.setStyleUrl(mapType_.value(QStringLiteral("url")).toString());
    }
    if ((syncState_ & VisibleAreaChanged) != 0) {
        QMargins margins;
        // The margins are what the visible area leaves free on each side. In an 800 by 600
        // viewport, an area at (100, 50) of 600 by 500 gives left 100, top 50, right 100 and
        // bottom 50. An empty area gives zero margins.
        if (visibleArea_.width() > 0 && visibleArea_.height() > 0) {
            margins = QMargins(int(visibleArea_.x()), int(visibleArea_.y()),
                               int(viewportSize_.width() - visibleArea_.width() - visibleArea_.x()),
                               int(viewportSize_.height() - visibleArea_.height() - visibleArea_.y()));
        }
        map.setMargins(margins);
    }
    // A new visible area sends the camera again too, with the margins already in place. The factor
    // of one half lowers the zoom by one level: 10 becomes log2(1024 * 0.5) = 9.
    if ((syncState_ & (CameraDataChanged | VisibleAreaChanged)) != 0) {
        // The engine's tiles are 512 pixels, Qt Location's 256.
        map.setZoom(std::log2(std::pow(2.0, camera_.zoomLevel) * 256.0 / 512.0));
        map.setBearing(camera_.bearing);
        map.setPitch(camera_.tilt);
        map.setCoordinate({camera_.center.latitude(), camera_.center.longitude()});
    }
    if ((syncState_ & ViewportSizeChanged) != 0 && resize) {
        resize(viewportSize_);
    }
    // Until the style is ready the queue is left alone and waits for a later call.
    if (styleReady_) {
        // Taken first: a change the map reports while they apply may queue new ones.
        const StyleChange::List changes = std::move(styleChanges_);
        // A moved-from container is valid but its content is not specified, so it is emptied
        // explicitly.
        styleChanges_.clear();
        for (const auto& change : changes) {
            if (change->isValid()) {
                change->apply(&map);
            }
        }
    }
    // Cleared even when style changes are still waiting: those are tracked by the queue, not by
    // these bits.
    syncState_ = 0;
}

QSGNode* GeoMapState::updateSceneGraph(QSGNode* oldNode, QQuickWindow* window) {
    // Without an area there is nothing to draw into. The node is given up, and a later call with a
    // real size builds a new one.
    if (viewportSize_.width() <= 0 || viewportSize_.height() <= 0) {
        delete oldNode;
        return nullptr;
    }
    // The cast is unchecked and relies on oldNode being a node that an earlier call returned.
    auto* node = static_cast<TextureNodeOpenGL*>(oldNode);
    if (node == nullptr) {
        // The node needs a current OpenGL context on this thread. Returning null leaves the state
        // and the queue as they are, so a later call can try again.
        if (QOpenGLContext::currentContext() == nullptr) {
            qWarning() << "QOpenGLContext is NULL!";
            qWarning() << "You are running on QSG backend " << QQuickWindow::sceneGraphBackend();
            qWarning() << "The Vellora plugin works with both Desktop and ES 2.0+ OpenGL versions.";
            qWarning() << "Verify that your Qt is built with OpenGL, and what kind of OpenGL.";
            qWarning()
                << "To force using a specific OpenGL version, check QSurfaceFormat::setRenderableType and "
                   "QSurfaceFormat::setDefaultFormat";
            return nullptr;
        }
        // The map is made here, on the render thread; its signals reach this thread queued.
        node = new TextureNodeOpenGL(settings_, viewportSize_, window->effectiveDevicePixelRatio());
        Map* map = node->map().get();
        connect(map, &Map::needsRendering, this, &GeoMapState::changed);
        map->setConnectionEstablished();
        connect(map, &Map::mapChanged, this, &GeoMapState::onMapChanged);
        // The new map has received nothing yet, so every bit is set and the synchronize below
        // sends the complete stored state.
        markAllChanged();
    }
    synchronize(*node->map(),
                [&](const QSize& size) { node->resize(size, window->effectiveDevicePixelRatio(), window); });
    // Comes after synchronize, so the frame already shows the state just written.
    node->render(window);

    // Looked up once and remembered: rendering counts as threaded when the scene graph's context
    // lives on another thread than the application object.
    if (!threadingChecked_) {
        auto* context = static_cast<QOpenGLContext*>(
            window->rendererInterface()->getResource(window, QSGRendererInterface::OpenGLContextResource));
        threadedRendering_ =
            context != nullptr && context->thread() != QCoreApplication::instance()->thread();
        threadingChecked_ = true;
    }
    // While a threaded map is still loading, the timer keeps emitting changed; the first update
    // that finds it fully loaded stops it. Starting a running QTimer restarts its interval, so
    // updates less than 250 ms apart push the next tick back.
    if (threadedRendering_) {
        // The timer lives on the GUI thread.
        QMetaObject::invokeMethod(&refreshTimer_, node->map()->isFullyLoaded() ? "stop" : "start",
                                  Qt::QueuedConnection);
    }
    return node;
}

bool GeoMapState::isThreadedRendering() const {
    return threadedRendering_;
}

bool GeoMapState::isRefreshing() const {
    return refreshTimer_.isActive();
}

void GeoMapState::onMapChanged(Map::MapChange change) {
    switch (change) {
    case Map::ChangeMapLoadStarting:
        // Closes the gate in synchronize, so changes queued from here on wait for the new style.
        styleReady_ = false;
        // The held lists already reflect the outcome of these changes. Keeping them would apply
        // the same additions twice.
        while (!styleChanges_.empty()) {
            styleChanges_.pop_back();
        }
        // The new style has none of them: everything held is queued again.
        for (const MapItem& item : items_) {
            if (const auto feature = mapItemFeature(item)) {
                queue(StyleChange::addFeature(*feature, mapItemProperties(item), mapItemsBefore_));
            }
        }
        // Parameters follow in the order they were added, so a source added before its layer is
        // queued before it again.
        for (StyleParameter* parameter : styleParameters_) {
            queue(StyleChange::addParameter(parameter, mapItemsBefore_));
        }
        break;
    case Map::ChangeMapLoadFinished:
        // Asks for one more update a little after loading ends. With this as context object, the
        // call is dropped if the state is destroyed first.
        QTimer::singleShot(250, Qt::PreciseTimer, this, [this] { emit changed(); });
        break;
    // A failed load opens the gate as well; otherwise the queue would keep growing with nothing to
    // release it.
    case Map::ChangeMapLoadFailed:
    case Map::ChangeStyleLoaded:
        styleReady_ = true;
        break;
    default:
        break;
    }
}

void GeoMapState::queue(StyleChange::List changes) {
    // Appends in order, which keeps a source ahead of its layer. The elements are moved because
    // the list owns its changes. No signal is sent here: callers that want an update emit changed
    // themselves.
    std::move(changes.begin(), changes.end(), std::back_inserter(styleChanges_));
}

} // namespace QVellora
