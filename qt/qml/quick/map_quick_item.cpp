/*
 * Shows a map in a Qt Quick item. A timer builds the map shortly after the component completes;
 * until then the setters only store their values. Coordinate, zoom and size changes record bits in
 * syncState_ and ask for an update, and updatePaintNode() applies them to the map and its texture
 * node, then clears them. pan() and scale() instead act on the map at once and read the resulting
 * camera back.
 */
#include "map_quick_item.hpp"

#include <QVellora/texture_node.hpp>

#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace QVellora {

namespace {

constexpr int sizeChanged = 1;
constexpr int cameraChangedBit = 2;
// A map narrower or lower than this would have no room to draw; the texture node uses it too.
constexpr int minimumSide = 64;

QSize mapSize(qreal width, qreal height) {
    // Fractions are dropped before the minimum applies: 100.9 by 40 gives 100 by 64.
    return {std::max(static_cast<int>(width), minimumSide), std::max(static_cast<int>(height), minimumSide)};
}

QVariantList toList(const Coordinate& coordinate) {
    return {coordinate.first, coordinate.second};
}

} // namespace

MapQuickItem::MapQuickItem(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

MapQuickItem::~MapQuickItem() = default;

void MapQuickItem::setStyle(const QString& style) {
    style_ = style;
}

void MapQuickItem::cameraChanged() {
    // Without a map nothing is lost: creating the texture node applies the stored coordinate and
    // zoom.
    if (map_) {
        syncState_ |= cameraChangedBit;
        update();
    }
}

void MapQuickItem::setCoordinate(const QVariantList& coordinate) {
    if (coordinate == coordinate_ || coordinate.size() != 2) {
        return;
    }
    coordinate_ = coordinate;
    cameraChanged();
    emit coordinateChanged();
}

void MapQuickItem::setZoomLevel(qreal zoomLevel) {
    // Clamped before the comparison, so setting 25 while at 20 changes nothing and emits nothing.
    zoomLevel = std::clamp<qreal>(zoomLevel, 0, 20);
    if (zoomLevel == zoomLevel_) {
        return;
    }
    zoomLevel_ = zoomLevel;
    cameraChanged();
    emit zoomLevelChanged();
}

void MapQuickItem::setCoordinateFromPixel(const QPointF& pixel) {
    if (!map_) {
        return;
    }
    // Going through setCoordinate() drops an unchanged result and leaves the camera move to the
    // next paint.
    setCoordinate(toList(map_->coordinateForPixel(pixel)));
}

void MapQuickItem::pan(const QPointF& offset) {
    if (!map_) {
        return;
    }
    map_->moveBy(offset);
    // The map has already moved, so its coordinate is copied back and no camera bit is set.
    coordinate_ = toList(map_->coordinate());
    update();
    emit coordinateChanged();
}

void MapQuickItem::scale(qreal scale, const QPointF& center) {
    if (!map_) {
        return;
    }
    map_->scaleBy(scale, center);
    // Scaling about a point off the middle can shift the centre too, so both values are read back.
    coordinate_ = toList(map_->coordinate());
    zoomLevel_ = map_->zoom();
    update();
    emit coordinateChanged();
    emit zoomLevelChanged();
}

void MapQuickItem::componentComplete() {
    QQuickItem::componentComplete();
    // With this item as its context, the timer is dropped if the item is destroyed first.
    QTimer::singleShot(250, this, &MapQuickItem::initialize);
}

double MapQuickItem::windowPixelRatio() const {
    return window() != nullptr ? window()->devicePixelRatio() : 1.0;
}

void MapQuickItem::initialize() {
    if (map_) {
        return;
    }
    // Raised to the minimum: an empty size would make the map throw out of this timer slot.
    map_ = std::make_shared<Map>(nullptr, settings_, mapSize(width(), height()), windowPixelRatio());
    map_->setConnectionEstablished();
    // The item's own style wins, then the first configured style, then the first provider style;
    // with none of them, no URL is set.
    QString style = style_;
    if (style.isEmpty() && !settings_.styles().isEmpty()) {
        style = settings_.styles().front().url;
    }
    if (style.isEmpty() && !settings_.providerStyles().isEmpty()) {
        style = settings_.providerStyles().front().url;
    }
    if (!style.isEmpty()) {
        map_->setStyleUrl(style);
    }
    update();
}

void MapQuickItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs no resize, and before the map exists there is nothing to resize:
    // initialize() reads the size itself.
    if (!map_ || newGeometry.size() == oldGeometry.size()) {
        return;
    }
    map_->resize(mapSize(newGeometry.width(), newGeometry.height()), windowPixelRatio());
    syncState_ |= sizeChanged;
    update();
}

// Qt calls this while the GUI thread is blocked, so the item's members can be read without a lock.
// The result is a rectangle node with the texture node as its only child.
QSGNode* MapQuickItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    if (!map_) {
        delete oldNode;
        return nullptr;
    }
    auto* rectangle = static_cast<QSGRectangleNode*>(oldNode);
    if (rectangle == nullptr) {
        rectangle = window()->createRectangleNode();
    }
    rectangle->setRect(boundingRect());
    auto* node = static_cast<TextureNodeOpenGL*>(rectangle->firstChild());
    const QSize size(static_cast<int>(width()), static_cast<int>(height()));
    bool created = false;
    if (node == nullptr) {
        if (QOpenGLContext::currentContext() == nullptr) {
            qWarning() << "QOpenGLContext is NULL!";
            qWarning() << "The Vellora plugin works with both Desktop and ES 2.0+ OpenGL versions.";
            qWarning() << "Verify that your Qt is built with OpenGL, and what kind of OpenGL.";
            qWarning()
                << "To force using a specific OpenGL version, check QSurfaceFormat::setRenderableType and "
                   "QSurfaceFormat::setDefaultFormat";
            // The rectangle goes back childless, so the next call tries to create the texture node
            // again.
            return rectangle;
        }
        node = new TextureNodeOpenGL(map_, size, windowPixelRatio());
        connect(map_.get(), &Map::needsRendering, this, &QQuickItem::update);
        connect(map_.get(), &Map::mapChanged, this, &MapQuickItem::onMapChanged);
        // A new node starts with both bits, 1 | 2 = 3, so size and camera are applied whatever was
        // recorded before.
        syncState_ = sizeChanged | cameraChangedBit;
        created = true;
    }
    if (created || (syncState_ & cameraChangedBit) != 0) {
        Coordinate centre{0.0, 0.0};
        // An unset coordinate is an empty list and leaves the centre at 0, 0.
        if (coordinate_.size() == 2) {
            centre = {coordinate_[0].toDouble(), coordinate_[1].toDouble()};
        }
        map_->setCoordinateZoom(centre, zoomLevel_);
    }
    if ((syncState_ & sizeChanged) != 0) {
        node->resize(size, windowPixelRatio(), window());
    }
    node->render(window());
    syncState_ = 0;
    // Attached on the first pass only; later calls find it through firstChild().
    if (rectangle->childCount() == 0) {
        rectangle->appendChildNode(node);
    }
    return rectangle;
}

void MapQuickItem::onMapChanged(Map::MapChange change) {
    // Other changes are ignored here, since ordinary repaints come through the needsRendering
    // connection.
    if (change == Map::ChangeMapLoadFinished) {
        QTimer::singleShot(250, this, [this] { update(); });
    }
}

} // namespace QVellora
