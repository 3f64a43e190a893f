/*
 * Carries an application's calls to the implementation object, which holds the transform, the
 * style, the annotations and the pending still image. A camera operation sets cameraMutated_,
 * changes the transform and then asks for an update, so that the snapshot handed on contains the
 * new camera. Changes of size, orientation or gesture state go the same way without the flag. The
 * queries read the transform's state, send nothing, and convert its radians to degrees and its
 * upward y to downward y. A still image is requested here, but an accepted request is answered
 * later by the implementation.
 */
#include <vlr/map/map.hpp>

#include <vlr/map/map_impl.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/style.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/logging.hpp>
#include <vlr/util/snap.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vlr {

namespace {

constexpr double pi = std::numbers::pi;

// The camera that fits the points into the padded viewport of the transform, at the zoom the
// fit allows; bearing and pitch are the transform's and are not set in the result.
CameraOptions cameraForLatLngs(const std::vector<LatLng>& latLngs, const Transform& transform,
                               const EdgeInsets& padding) {
    // Without points the box below would stay infinite. The result has no field set, so applying
    // it changes nothing.
    if (latLngs.empty()) {
        return {};
    }
    const TransformState& state = transform.getState();
    const Size size = state.getSize();
    // The minima start at plus infinity and the maxima at minus infinity, so the first point
    // replaces all four.
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const LatLng& latLng : latLngs) {
        const ScreenCoordinate point = state.latLngToScreenCoordinate(latLng);
        // The state's y runs upwards. It is flipped here because the box's middle later goes to
        // screenCoordinateToLatLng, which takes y downwards.
        const double y = size.height - point.y;
        minX = std::min(minX, point.x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, point.x);
        maxY = std::max(maxY, y);
    }
    const double width = maxX - minX;
    const double height = maxY - minY;
    const double currentZoom = state.getZoom();
    const double minZoom = state.getMinZoom();
    const double maxZoom = state.getMaxZoom();

    double zoom = currentZoom;
    // A side of zero length, as with points on one vertical line, puts no limit on the zoom: its
    // factor is infinite and std::min picks the other one. This also avoids a division by zero.
    if (width > 0 || height > 0) {
        const double infinity = std::numeric_limits<double>::infinity();
        const double scaleX = width > 0 ? (size.width - padding.left() - padding.right()) / width : infinity;
        const double scaleY =
            height > 0 ? (size.height - padding.top() - padding.bottom()) / height : infinity;
        // The tighter side decides, so that the box fits both ways. In a 512 by 512 viewport
        // without padding, a box 256 wide and 128 high gives the factors 2 and 4; the result is 2,
        // and log2(2) raises the zoom by one level.
        const double scale = std::min(scaleX, scaleY);
        // Padding that uses up a whole side leaves zero or less, which has no finite logarithm.
        // The zoom then stays as it is, while centre and padding are still set.
        if (scale <= 0) {
            Log::Error(Event::General,
                       "Unable to calculate appropriate zoom level for bounds. Vertical or horizontal "
                       "padding is greater than map's height or width.");
        } else {
            zoom = std::clamp(currentZoom + std::log2(scale), minZoom, maxZoom);
        }
    } else {
        // All points fall on one spot, which fits at any zoom, so the closest permitted view is
        // taken.
        zoom = maxZoom;
    }

    CameraOptions camera;
    // This is the middle of the box on the screen, not the average of the points, so a cluster at
    // one end does not pull the centre towards it. It is not shifted for uneven padding; the
    // padding goes along in the camera instead.
    camera.center = transform.screenCoordinateToLatLng({(minX + maxX) / 2, (minY + maxY) / 2}, true);
    camera.padding = padding;
    camera.zoom = zoom;
    return camera;
}

} // namespace

Map::Map(RendererFrontend& frontend, MapObserver& observer, const MapOptions& mapOptions,
         const ResourceOptions& resourceOptions, const ClientOptions& clientOptions,
         const util::ActionJournal::Options& journalOptions) {
    std::shared_ptr<FileSource> fileSource = FileSourceManager::get()->getFileSource(
        FileSourceType::ResourceLoader, resourceOptions, clientOptions);
    impl_ = std::make_unique<Impl>(frontend, observer, std::move(fileSource), mapOptions);
    if (journalOptions.enabled) {
        // The journal is given the map itself, so it is made after impl_ is in place.
        impl_->journal_ = util::ActionJournal::create(*this, journalOptions, clientOptions, resourceOptions);
    }
}

Map::~Map() {
    // Told in the destructor's body, while impl_ and all it holds still exist; the members are
    // destroyed after the body ends.
    if (impl_->journal_) {
        impl_->journal_->mapWillBeDestroyed();
    }
}

void Map::jumpTo(const CameraOptions& camera) {
    // The flag is set even for a camera with no fields, so an empty jump is enough to keep a
    // style's default camera from applying later.
    impl_->cameraMutated_ = true;
    impl_->transform_.jumpTo(camera);
    impl_->sendUpdate();
}

void Map::pitchBy(double pitch, const AnimationOptions& animation) {
    impl_->cameraMutated_ = true;
    CameraOptions camera;
    // The state holds radians and CameraOptions takes degrees. The argument is subtracted, so a
    // positive one flattens the view: at 60 degrees, pitchBy(20) asks for 40.
    camera.pitch = impl_->transform_.getState().getPitch() * 180 / pi - pitch;
    impl_->transform_.easeTo(camera, animation);
    impl_->sendUpdate();
}

void Map::scaleBy(double scale, const std::optional<ScreenCoordinate>& anchor,
                  const AnimationOptions& animation) {
    impl_->cameraMutated_ = true;
    CameraOptions camera;
    // Zoom is the base-2 logarithm of the scale, so a factor becomes a difference: at zoom 10, a
    // scale of 2 asks for 11 and a scale of 0.5 for 9. The scale must be above zero for the
    // logarithm to be finite.
    camera.zoom =
        util::snapToInteger(impl_->transform_.getState().getZoom()) + util::snapToInteger(std::log2(scale));
    camera.anchor = anchor;
    impl_->transform_.easeTo(camera, animation);
    impl_->sendUpdate();
}

void Map::moveBy(const ScreenCoordinate& offset, const AnimationOptions& animation) {
    impl_->cameraMutated_ = true;
    impl_->transform_.moveBy(offset, animation);
    impl_->sendUpdate();
}

void Map::rotateBy(const ScreenCoordinate& first, const ScreenCoordinate& second,
                   const AnimationOptions& animation) {
    impl_->cameraMutated_ = true;
    impl_->transform_.rotateBy(first, second, animation);
    impl_->sendUpdate();
}

void Map::setSize(const Size& size) {
    // An unchanged size costs neither a resize nor a frame. Like the two setters below, this
    // method leaves cameraMutated_ alone, so resizing does not stop a style from bringing its
    // default camera.
    if (size == impl_->transform_.getState().getSize()) {
        return;
    }
    impl_->transform_.resize(size);
    impl_->sendUpdate();
}

void Map::setNorthOrientation(NorthOrientation orientation) {
    impl_->transform_.setNorthOrientation(orientation);
    impl_->sendUpdate();
}

void Map::setGestureInProgress(bool inProgress) {
    impl_->transform_.setGestureInProgress(inProgress);
    impl_->sendUpdate();
}

CameraOptions Map::getCameraOptions(const std::optional<EdgeInsets>& padding) const {
    return impl_->transform_.getCameraOptions(padding);
}

BoundOptions Map::getBounds() const {
    const TransformState& state = impl_->transform_.getState();
    BoundOptions bounds;
    bounds.bounds = state.getLatLngBounds();
    bounds.maxZoom = state.getMaxZoom();
    bounds.minZoom = state.getMinZoom();
    // The state keeps its pitch limits in radians, while BoundOptions is in degrees.
    bounds.maxPitch = state.getMaxPitch() * 180 / pi;
    bounds.minPitch = state.getMinPitch() * 180 / pi;
    return bounds;
}

MapOptions Map::getMapOptions() const {
    const TransformState& state = impl_->transform_.getState();
    MapOptions options;
    // Mode, collisions and pixel ratio come from the implementation; the rest is read from the
    // live state, so a later setSize or setNorthOrientation shows in the answer.
    options.withMapMode(impl_->mode_)
        .withCrossSourceCollisions(impl_->crossSourceCollisions_)
        .withPixelRatio(impl_->pixelRatio_)
        .withConstrainMode(state.getConstrainMode())
        .withViewportMode(state.getViewportMode())
        .withNorthOrientation(state.getNorthOrientation())
        .withSize(state.getSize());
    return options;
}

ClientOptions Map::getClientOptions() const {
    return impl_->fileSource_ ? impl_->fileSource_->getClientOptions() : ClientOptions();
}

ScreenCoordinate Map::pixelForLatLng(const LatLng& latLng) const {
    const TransformState& state = impl_->transform_.getState();
    const double centre = state.getLatLng(true).longitude();
    double longitude = latLng.longitude();
    const double delta = std::abs(longitude - centre);
    // Brings the point to the side of the 180th meridian where the centre lies. With the centre at
    // 170 and the point at -170 the difference is 340, so the point moves to 190, which is 20
    // degrees away. Differences up to 180 are already the short way, and those of 360 or more are
    // left as they are.
    if (delta > 180 && delta < 360) {
        if (longitude > 0 && centre < 0) {
            longitude -= 360;
        } else if (longitude < 0 && centre > 0) {
            longitude += 360;
        }
    }
    const ScreenCoordinate point = state.latLngToScreenCoordinate(LatLng(latLng.latitude(), longitude));
    // In a viewport 600 high, the state's y of 100 becomes 500 here.
    return {point.x, state.getSize().height - point.y};
}

LatLng Map::latLngForPixel(const ScreenCoordinate& point) const {
    // No flip is needed, unlike in pixelForLatLng: the transform's own method takes y downwards.
    return impl_->transform_.screenCoordinateToLatLng(point, true);
}

CameraOptions Map::cameraForLatLngBounds(const LatLngBounds& bounds, const EdgeInsets& padding,
                                         const std::optional<double>& bearing,
                                         const std::optional<double>& pitch) const {
    // All four corners are needed, because in a turned or pitched view any of them may be the
    // outermost on the screen.
    return cameraForLatLngs({bounds.northwest(), bounds.southwest(), bounds.southeast(), bounds.northeast()},
                            padding, bearing, pitch);
}

CameraOptions Map::cameraForLatLngs(const std::vector<LatLng>& latLngs, const EdgeInsets& padding,
                                    const std::optional<double>& bearing,
                                    const std::optional<double>& pitch) const {
    if (!bearing && !pitch) {
        return vlr::cameraForLatLngs(latLngs, impl_->transform_, padding);
    }

    // Seen from the asked bearing and pitch on a copy; the map's own camera stays.
    Transform transform(NullTransformObserver::instance(), impl_->transform_.getState());
    // The copy reports to a null observer instead of the implementation, so this trial jump sends
    // no camera events to the application.
    CameraOptions turned;
    turned.bearing = bearing ? *bearing : transform.getState().getBearing() * 180 / pi;
    turned.pitch = pitch ? *pitch : transform.getState().getPitch() * 180 / pi;
    transform.jumpTo(turned);

    CameraOptions camera = vlr::cameraForLatLngs(latLngs, transform, padding);
    // Read back from the copy rather than from the arguments, so the result names the view in
    // which the points were measured, even if the jump limited a value.
    camera.bearing = transform.getState().getBearing() * 180 / pi;
    camera.pitch = transform.getState().getPitch() * 180 / pi;
    return camera;
}

style::Style& Map::getStyle() {
    return *impl_->style_;
}

const style::Style& Map::getStyle() const {
    return *impl_->style_;
}

bool Map::isFullyLoaded() const {
    return impl_->style_->isLoaded() && impl_->renderedFully_;
}

void Map::addAnnotationImage(std::unique_ptr<style::Image> image) {
    impl_->annotationManager_.addImage(std::move(image));
}

AnnotationID Map::addAnnotation(const Annotation& annotation) {
    const AnnotationID id = impl_->annotationManager_.addAnnotation(annotation);
    impl_->sendUpdate();
    return id;
}

void Map::updateAnnotation(AnnotationID id, const Annotation& annotation) {
    if (impl_->annotationManager_.updateAnnotation(id, annotation)) {
        impl_->sendUpdate();
    }
}

void Map::removeAnnotation(AnnotationID id) {
    impl_->annotationManager_.removeAnnotation(id);
    // Unlike updateAnnotation, this sends an update whether or not the id was known.
    impl_->sendUpdate();
}

void Map::triggerRepaint() {
    // In the still modes this has no effect unless an image is pending, since sendUpdate returns
    // early.
    impl_->sendUpdate();
}

void Map::abandonStillImage() {
    impl_->abandonStillImage();
}

void Map::renderStillImage(StillImageCallback callback) {
    if (!callback) {
        Log::Error(Event::General, "StillImageCallback not set");
        return;
    }
    if (impl_->mode_ == MapMode::Continuous) {
        callback(std::make_exception_ptr(
            util::MisuseException("Map is not in static or tile image render modes")));
        return;
    }
    // The second request is refused through its own callback; the first one stays pending and
    // undisturbed.
    if (impl_->stillImageRequest_) {
        callback(std::make_exception_ptr(util::MisuseException("Map is currently rendering an image")));
        return;
    }
    // A style that has already failed is answered at once rather than left waiting for a complete
    // frame.
    if (std::exception_ptr error = impl_->style_->getLastError()) {
        callback(error);
        return;
    }
    // The request has to be stored before the update, because in the still modes sendUpdate drops
    // updates that have no request behind them.
    impl_->stillImageRequest_ = std::make_unique<StillImageCallback>(std::move(callback));
    impl_->sendUpdate();
}

} // namespace vlr
