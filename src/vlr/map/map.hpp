#pragma once

#include <vlr/annotation/annotation.hpp>
#include <vlr/map/action_journal.hpp>
#include <vlr/map/animation_options.hpp>
#include <vlr/map/bound_options.hpp>
#include <vlr/map/camera.hpp>
#include <vlr/map/map_options.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/util/client_options.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/screen_coordinate.hpp>
#include <vlr/util/size.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vlr {

class MapObserver;
class RendererFrontend;

namespace style {
class Image;
class Style;
} // namespace style

// The engine-side map: camera, style and still-image requests enter the engine here, and every
// change hands a fresh snapshot to the renderer frontend. Lives on the thread that made it and
// is not locked. The frontend and the observer must outlive it.
//
// Screen points run with y downwards.
class Map {
public:
    // Null on success.
    using StillImageCallback = std::function<void(std::exception_ptr)>;

    // Throws std::runtime_error "failed to resize: size is empty" for an empty size.
    Map(RendererFrontend& frontend, MapObserver& observer, const MapOptions& mapOptions,
        const ResourceOptions& resourceOptions, const ClientOptions& clientOptions = {},
        const util::ActionJournal::Options& journalOptions = {});
    ~Map();

    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Camera operations; each marks the camera as the application's, so that no style's default
    // camera replaces it any more.
    void jumpTo(const CameraOptions& camera);
    void pitchBy(double pitch, const AnimationOptions& animation = {});
    void scaleBy(double scale, const std::optional<ScreenCoordinate>& anchor = std::nullopt,
                 const AnimationOptions& animation = {});
    void moveBy(const ScreenCoordinate& offset, const AnimationOptions& animation = {});
    void rotateBy(const ScreenCoordinate& first, const ScreenCoordinate& second,
                  const AnimationOptions& animation = {});

    void setSize(const Size& size);
    void setNorthOrientation(NorthOrientation orientation);
    void setGestureInProgress(bool inProgress);

    CameraOptions getCameraOptions(const std::optional<EdgeInsets>& padding = std::nullopt) const;
    BoundOptions getBounds() const;
    MapOptions getMapOptions() const;
    ClientOptions getClientOptions() const;

    // The point on the world copy nearest the centre.
    ScreenCoordinate pixelForLatLng(const LatLng& latLng) const;
    LatLng latLngForPixel(const ScreenCoordinate& point) const;

    // The camera that shows the points, or the corners, inside the padding, seen with the bearing
    // and pitch given or else the current ones. The map's own camera does not move.
    CameraOptions cameraForLatLngBounds(const LatLngBounds& bounds, const EdgeInsets& padding,
                                        const std::optional<double>& bearing = std::nullopt,
                                        const std::optional<double>& pitch = std::nullopt) const;
    CameraOptions cameraForLatLngs(const std::vector<LatLng>& latLngs, const EdgeInsets& padding,
                                   const std::optional<double>& bearing = std::nullopt,
                                   const std::optional<double>& pitch = std::nullopt) const;

    style::Style& getStyle();
    const style::Style& getStyle() const;

    // The icon is kept for every later style under "org.vellora.annotations." and its id; no
    // frame follows. Nothing removes an icon.
    void addAnnotationImage(std::unique_ptr<style::Image> image);
    // A symbol annotation at no valid LatLng throws std::domain_error and uses up its id.
    AnnotationID addAnnotation(const Annotation& annotation);
    // A frame follows only when something changed.
    void updateAnnotation(AnnotationID id, const Annotation& annotation);
    void removeAnnotation(AnnotationID id);

    // Style, sprites and sources loaded, and the last frame drawn with all its data.
    bool isFullyLoaded() const;
    void triggerRepaint();

    // Static and tile modes only: the callback hears the outcome of the next complete frame, or
    // of a misuse, or of the first resource error.
    void renderStillImage(StillImageCallback callback);
    // Answers a pending still image with an error saying the map was destroyed, as the destructor
    // does; for an owner whose callback reaches into itself, before it takes itself apart.
    void abandonStillImage();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
