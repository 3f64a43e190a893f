/*
 * Carries calls made with Qt types over to the engine map, reached through MapPrivate, and
 * converts the answers back. A camera setter fills an engine CameraOptions with the fields it sets
 * and passes it to jumpTo; fields left empty keep their current values. The margins in MapPrivate
 * are shared state: setMargins stores them, and many camera calls hand them to the engine as
 * padding. Creating, updating, drawing with and destroying the renderer go to MapPrivate. Errors
 * in adding or updating annotations become logged warnings, and still image errors become text in
 * a signal.
 */
#include <QVellora/map.hpp>

#include "annotation_conversion.hpp"
#include "map_p.hpp"
#include "style_image.hpp"

#include <vlr/map/camera.hpp>
#include <vlr/storage/network_status.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/run_loop.hpp>

#include <QDebug>
#include <QThreadStorage>

#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace QVellora {

namespace {

// Every map of a thread runs its engine work on the thread's one run loop, kept until the
// thread ends.
QThreadStorage<std::shared_ptr<vlr::util::RunLoop>>& threadRunLoops() {
    static QThreadStorage<std::shared_ptr<vlr::util::RunLoop>> storage;
    return storage;
}

vlr::LatLng toLatLng(const Coordinate& coordinate) {
    return vlr::LatLng(coordinate.first, coordinate.second);
}

Coordinate toCoordinate(const vlr::LatLng& latLng) {
    return {latLng.latitude(), latLng.longitude()};
}

vlr::ScreenCoordinate toScreen(const QPointF& point) {
    return {point.x(), point.y()};
}

} // namespace

Map::Map(QObject* parent, const Settings& settings, const QSize& size, double pixelRatio)
    : QObject(parent) {
    auto& runLoops = threadRunLoops();
    // The run loop has to be in place before MapPrivate is built, since the engine's work runs on
    // it. A second map on the same thread finds the loop here and makes none.
    if (!runLoops.hasLocalData()) {
        runLoops.setLocalData(std::make_shared<vlr::util::RunLoop>());
    }
    d_ptr = new MapPrivate(this, settings, size, pixelRatio);
}

Map::~Map() {
    // The still image's callback emits on this map, and what hears it may call back in: it is
    // answered while the map is whole.
    d_ptr->engineMap().abandonStillImage();
    // The member is cleared before the delete, so it does not point at a half-destroyed MapPrivate
    // while that destructor runs.
    auto* d = d_ptr;
    d_ptr = nullptr;
    delete d;
}

// Camera.

double Map::latitude() const {
    // The margins passed here are the ones setLatitude passes as padding, so reading and writing
    // refer to the same point of the view.
    return d_ptr->engineMap().getCameraOptions(d_ptr->margins).center->latitude();
}

void Map::setLatitude(double latitude) {
    vlr::CameraOptions camera;
    // The engine takes a centre only as a whole, so the current longitude is read back and sent
    // along unchanged.
    camera.center = vlr::LatLng(latitude, longitude());
    camera.padding = d_ptr->margins;
    d_ptr->engineMap().jumpTo(camera);
}

double Map::longitude() const {
    return d_ptr->engineMap().getCameraOptions(d_ptr->margins).center->longitude();
}

void Map::setLongitude(double longitude) {
    vlr::CameraOptions camera;
    camera.center = vlr::LatLng(latitude(), longitude);
    camera.padding = d_ptr->margins;
    d_ptr->engineMap().jumpTo(camera);
}

double Map::scale() const {
    // Each zoom level doubles the scale: zoom 3 is scale 8, and setScale(8) takes log2 to get back
    // to 3.
    return std::pow(2.0, zoom());
}

void Map::setScale(double scale, const QPointF& center) {
    vlr::CameraOptions camera;
    // The scale must be above zero, as log2 has no finite answer otherwise. A scale of 1 gives
    // zoom 0 and 0.5 gives zoom -1.
    camera.zoom = std::log2(scale);
    // The anchor is set in every case, so the default centre means the view's point 0,0 and not
    // its middle. No margins are passed, unlike in setZoom.
    camera.anchor = toScreen(center);
    d_ptr->engineMap().jumpTo(camera);
}

double Map::zoom() const {
    return d_ptr->engineMap().getCameraOptions().zoom.value_or(0.0);
}

void Map::setZoom(double zoom) {
    vlr::CameraOptions camera;
    camera.zoom = zoom;
    camera.padding = d_ptr->margins;
    d_ptr->engineMap().jumpTo(camera);
}

double Map::minimumZoom() const {
    return d_ptr->engineMap().getBounds().minZoom.value_or(0.0);
}

double Map::maximumZoom() const {
    return d_ptr->engineMap().getBounds().maxZoom.value_or(0.0);
}

double Map::bearing() const {
    return d_ptr->engineMap().getCameraOptions().bearing.value_or(0.0);
}

void Map::setBearing(double degrees) {
    vlr::CameraOptions camera;
    camera.bearing = degrees;
    camera.padding = d_ptr->margins;
    d_ptr->engineMap().jumpTo(camera);
}

// Turns about a given point of the view; the overload without a point sends the margins as padding
// instead.
void Map::setBearing(double degrees, const QPointF& center) {
    vlr::CameraOptions camera;
    camera.bearing = degrees;
    camera.anchor = toScreen(center);
    d_ptr->engineMap().jumpTo(camera);
}

double Map::pitch() const {
    return d_ptr->engineMap().getCameraOptions().pitch.value_or(0.0);
}

void Map::setPitch(double pitch) {
    vlr::CameraOptions camera;
    camera.pitch = pitch;
    d_ptr->engineMap().jumpTo(camera);
}

void Map::pitchBy(double pitch) {
    d_ptr->engineMap().pitchBy(pitch);
}

Coordinate Map::coordinate() const {
    return toCoordinate(*d_ptr->engineMap().getCameraOptions(d_ptr->margins).center);
}

void Map::setCoordinate(const Coordinate& coordinate) {
    vlr::CameraOptions camera;
    camera.center = toLatLng(coordinate);
    camera.padding = d_ptr->margins;
    d_ptr->engineMap().jumpTo(camera);
}

void Map::setCoordinateZoom(const Coordinate& coordinate, double zoom) {
    vlr::CameraOptions camera;
    camera.center = toLatLng(coordinate);
    camera.zoom = zoom;
    camera.padding = d_ptr->margins;
    d_ptr->engineMap().jumpTo(camera);
}

namespace {

// A value of any type QVariant converts, else T's zero.
template <class T> T converted(const QVariant& value) {
    // A value that already has the type is taken as it is. Otherwise the conversion writes into a
    // zeroed result and its success is not checked: the string "12.5" read as double gives 12.5,
    // while "abc" gives 0.
    if (value.metaType() == QMetaType::fromType<T>()) {
        return value.value<T>();
    }
    T result{};
    QMetaType::convert(value.metaType(), value.constData(), QMetaType::fromType<T>(), &result);
    return result;
}

} // namespace

void Map::jumpTo(const CameraOptions& camera) {
    vlr::CameraOptions options;
    // Validity decides whether a field applies, not its value, so a zoom of 0 is a real request. A
    // valid variant that does not convert still applies, as zero.
    if (camera.coordinate.isValid()) {
        options.center = toLatLng(converted<Coordinate>(camera.coordinate));
    }
    if (camera.anchor.isValid()) {
        options.anchor = toScreen(converted<QPointF>(camera.anchor));
    }
    if (camera.zoom.isValid()) {
        options.zoom = converted<double>(camera.zoom);
    }
    if (camera.bearing.isValid()) {
        options.bearing = converted<double>(camera.bearing);
    }
    if (camera.pitch.isValid()) {
        options.pitch = converted<double>(camera.pitch);
    }
    // The margins go along whichever fields are set, as CameraOptions has no member for them.
    options.padding = d_ptr->margins;
    d_ptr->engineMap().jumpTo(options);
}

void Map::moveBy(const QPointF& offset) {
    d_ptr->engineMap().moveBy(toScreen(offset));
}

void Map::scaleBy(double scale, const QPointF& center) {
    d_ptr->engineMap().scaleBy(scale, toScreen(center));
}

void Map::rotateBy(const QPointF& first, const QPointF& second) {
    d_ptr->engineMap().rotateBy(toScreen(first), toScreen(second));
}

Map::NorthOrientation Map::northOrientation() const {
    // The cast relies on both enumerations giving the same number to the same direction, here and
    // in setNorthOrientation; reorder one and the other has to follow.
    return static_cast<NorthOrientation>(d_ptr->engineMap().getMapOptions().northOrientation());
}

void Map::setNorthOrientation(NorthOrientation orientation) {
    d_ptr->engineMap().setNorthOrientation(static_cast<vlr::NorthOrientation>(orientation));
}

void Map::setGestureInProgress(bool inProgress) {
    d_ptr->engineMap().setGestureInProgress(inProgress);
}

void Map::setTransitionOptions(qint64 duration, qint64 delay) {
    using Milliseconds = std::chrono::milliseconds;
    // Both counts are milliseconds, converted to the engine's own duration type: 300 is three
    // tenths of a second.
    d_ptr->engineMap().getStyle().setTransitionOptions(
        vlr::style::TransitionOptions(std::chrono::duration_cast<vlr::Duration>(Milliseconds(duration)),
                                      std::chrono::duration_cast<vlr::Duration>(Milliseconds(delay)), true));
}

QPointF Map::pixelForCoordinate(const Coordinate& coordinate) const {
    const auto point = d_ptr->engineMap().pixelForLatLng(toLatLng(coordinate));
    return {point.x, point.y};
}

Coordinate Map::coordinateForPixel(const QPointF& pixel) const {
    return toCoordinate(d_ptr->engineMap().latLngForPixel(toScreen(pixel)));
}

namespace {

// A camera the engine could not fit keeps its start values; one without a centre or zoom is
// answered as the world's origin at zoom 0 rather than read empty.
std::pair<Coordinate, double> centreAndZoom(const vlr::CameraOptions& camera) {
    if (!camera.center || !camera.zoom) {
        return {{0.0, 0.0}, 0.0};
    }
    return {toCoordinate(*camera.center), *camera.zoom};
}

} // namespace

std::pair<Coordinate, double> Map::coordinateZoomForBounds(const Coordinate& southWest,
                                                           const Coordinate& northEast) const {
    const auto bounds = vlr::LatLngBounds::hull(toLatLng(southWest), toLatLng(northEast));
    // Only computes the camera that fits the bounds inside the margins. The map stays where it is
    // until the caller applies the pair, for instance with setCoordinateZoom.
    return centreAndZoom(d_ptr->engineMap().cameraForLatLngBounds(bounds, d_ptr->margins));
}

std::pair<Coordinate, double> Map::coordinateZoomForBounds(const Coordinate& southWest,
                                                           const Coordinate& northEast, double bearing,
                                                           double pitch) {
    const auto bounds = vlr::LatLngBounds::hull(toLatLng(southWest), toLatLng(northEast));
    return centreAndZoom(d_ptr->engineMap().cameraForLatLngBounds(bounds, d_ptr->margins, bearing, pitch));
}

QMargins Map::margins() const {
    const auto& m = d_ptr->margins;
    // QMargins holds whole numbers, so the cast drops any fraction.
    return {static_cast<int>(m.left()), static_cast<int>(m.top()), static_cast<int>(m.right()),
            static_cast<int>(m.bottom())};
}

void Map::setMargins(const QMargins& margins) {
    // The two types order their sides differently: QMargins(10, 20, 30, 40) is left, top, right,
    // bottom and becomes EdgeInsets(20, 10, 40, 30). Storing the margins does not move the camera;
    // the next call that passes them does.
    d_ptr->margins = vlr::EdgeInsets(margins.top(), margins.left(), margins.bottom(), margins.right());
}

// Style document.

QString Map::styleJson() const {
    return QString::fromStdString(d_ptr->engineMap().getStyle().getJSON());
}

void Map::setStyleJson(const QString& json) {
    d_ptr->engineMap().getStyle().loadJSON(json.toStdString());
}

QString Map::styleUrl() const {
    return QString::fromStdString(d_ptr->engineMap().getStyle().getURL());
}

void Map::setStyleUrl(const QString& url) {
    d_ptr->engineMap().getStyle().loadURL(url.toStdString());
}

// Rendering.

void* Map::createRenderer(void*) {
    // The native target is not used and the answer is null even on success, so a host must not
    // read null as a failure.
    d_ptr->createRenderer();
    return nullptr;
}

void Map::destroyRenderer() {
    d_ptr->destroyRenderer();
}

void Map::render() {
    d_ptr->render();
}

void Map::updateRenderer(const QSize& size, double pixelRatio, std::uint32_t fbo) {
    // MapPrivate takes the framebuffer before the ratio. Both are numbers, so swapped arguments
    // would still compile.
    d_ptr->updateRenderer(size, fbo, pixelRatio);
}

void Map::resize(const QSize& size, double pixelRatio) {
    auto& map = d_ptr->engineMap();
    // The size must not be negative, since the cast to unsigned would turn -1 into 4294967295.
    const vlr::Size engineSize{static_cast<std::uint32_t>(size.width()),
                               static_cast<std::uint32_t>(size.height())};
    const auto options = map.getMapOptions();
    if (!(options.size() == engineSize)) {
        map.setSize(engineSize);
    }
    // Written as a negated test so that NaN, for which every comparison is false, also falls back
    // to the map's present ratio, together with the default 0.0 and negative values.
    if (!(pixelRatio > 0.0)) {
        pixelRatio = options.pixelRatio();
    }
    // Runs even when the size is unchanged, because the ratio may differ. It also sets the
    // framebuffer to 0, so a host that draws into another one has to pass it again through
    // updateRenderer.
    updateRenderer(size, pixelRatio, 0);
}

void Map::setExternalDrawable(void* texturePtr, const QSize& size) {
    // The pointer leads to a 32-bit texture id and is not the id itself. It is read during this
    // call, and null becomes id 0.
    d_ptr->setExternalDrawable(texturePtr != nullptr ? *static_cast<std::uint32_t*>(texturePtr) : 0, size);
}

void Map::setCurrentDrawable(void*) {
    d_ptr->setCurrentDrawable();
}

std::uint32_t Map::getFramebufferTextureId() const {
    return d_ptr->framebufferTextureId();
}

// Null in every case; the texture is available as an id from getFramebufferTextureId.
void* Map::nativeColorTexture() const {
    return nullptr;
}

bool Map::isFullyLoaded() const {
    return d_ptr->engineMap().isFullyLoaded();
}

void Map::addAnnotationIcon(const QString& name, const QImage& icon) {
    if (icon.isNull()) {
        return;
    }
    d_ptr->engineMap().addAnnotationImage(toStyleImage(name, icon));
}

std::uint32_t Map::addAnnotation(const QVariant& annotation) {
    const auto converted = toAnnotation(annotation);
    if (!converted) {
        return 0;
    }
    // A point off the globe is refused by the engine with an exception, which must not leave a
    // slot or a QML call.
    try {
        // The id is narrowed to the 32 bits in which updateAnnotation and removeAnnotation take it
        // back.
        return static_cast<std::uint32_t>(d_ptr->engineMap().addAnnotation(*converted));
    } catch (const std::exception& e) {
        qWarning() << "Unable to add annotation:" << e.what();
        return 0;
    }
}

void Map::updateAnnotation(std::uint32_t id, const QVariant& annotation) {
    const auto converted = toAnnotation(annotation);
    // An annotation that does not convert leaves the existing one as it was.
    if (!converted) {
        return;
    }
    try {
        d_ptr->engineMap().updateAnnotation(id, *converted);
    } catch (const std::exception& e) {
        qWarning() << "Unable to update annotation:" << e.what();
    }
}

void Map::removeAnnotation(std::uint32_t id) {
    d_ptr->engineMap().removeAnnotation(id);
}

void Map::triggerRepaint() {
    d_ptr->engineMap().triggerRepaint();
}

void Map::setConnectionEstablished() {
    // A static call that involves no state of this map, so it is not limited to this map's
    // requests.
    vlr::NetworkStatus::notifyReachable();
}

void Map::startStaticRender() {
    // The callback keeps a bare pointer to this map. That holds because the destructor abandons a
    // pending image first, while the map can still emit.
    d_ptr->engineMap().renderStillImage([this](std::exception_ptr error) {
        if (!error) {
            emit staticRenderFinished(QString());
            return;
        }
        try {
            // An exception_ptr can be read only by throwing it again, so it is rethrown and caught
            // on the spot to get at its text.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            // An empty text means success to the host: a failure must never read as one.
            const QString message = QString::fromStdString(e.what());
            emit staticRenderFinished(message.isEmpty() ? QStringLiteral("Unknown error") : message);
        } catch (...) {
            // Rethrown from here it would leave through the event loop.
            emit staticRenderFinished(QStringLiteral("Unknown exception type"));
        }
    });
}

} // namespace QVellora
