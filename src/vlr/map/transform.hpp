#pragma once

#include <vlr/map/animation_options.hpp>
#include <vlr/map/camera.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/map/transform_observer.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/util/chrono.hpp>

#include <functional>
#include <optional>

namespace vlr {

// The camera controller of a map: changes its transform state only through camera changes,
// reported to the observer. A running animation does not tick by itself: the owner advances it
// with updateTransitions for each frame it builds. Camera values that are NaN drop the change;
// only the animation's finish callback runs. Map thread.
class Transform {
public:
    using CameraChangeMode = MapObserver::CameraChangeMode;

    explicit Transform(TransformObserver& observer = NullTransformObserver::instance(),
                       ConstrainMode constrainMode = ConstrainMode::None,
                       ViewportMode viewportMode = ViewportMode::Default);
    // A transform that starts from a copy of another's state.
    Transform(TransformObserver& observer, const TransformState& state);

    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    const TransformState& getState() const { return state_; }

    // Camera changes. Screen points run with y downwards.
    void jumpTo(const CameraOptions& camera);
    void easeTo(const CameraOptions& camera, const AnimationOptions& animation = {});
    // Out and in again along a curved path, or with the zoom moving linearly.
    void flyTo(const CameraOptions& camera, const AnimationOptions& animation = {},
               bool linearZoomInterpolation = false);
    // Brings the point offset from the viewport's centre into the centre.
    void moveBy(const ScreenCoordinate& offset, const AnimationOptions& animation = {});
    // Turns by the angle between the two points as seen from the viewport's centre; a first point
    // near the centre is seen from farther away, so that small movements do not spin the map.
    void rotateBy(const ScreenCoordinate& first, const ScreenCoordinate& second,
                  const AnimationOptions& animation = {});

    // Throws std::runtime_error "failed to resize: size is empty" for a zero width or height.
    void resize(const Size& size);
    void setNorthOrientation(NorthOrientation orientation);
    void setGestureInProgress(bool inProgress) { state_.setGestureInProgress(inProgress); }

    // The padding given, or else the state's insets.
    CameraOptions getCameraOptions(const std::optional<EdgeInsets>& padding = std::nullopt) const;
    LatLng screenCoordinateToLatLng(const ScreenCoordinate& point, bool wrap = false) const;

    bool inTransition() const { return static_cast<bool>(transitionFrameFn_); }
    // Advances a running change to the time point, and ends it when it is complete.
    void updateTransitions(TimePoint now);
    // Ends a running change where it stands.
    void cancelTransitions();

private:
    void startTransition(const CameraOptions& camera, const AnimationOptions& animation,
                         std::function<void(double)> frame, Duration duration);

    TransformObserver& observer_;
    TransformState state_;
    TimePoint transitionStart_{};
    Duration transitionDuration_{0};
    // Answers whether the change is complete.
    std::function<bool(TimePoint)> transitionFrameFn_;
    std::function<void()> transitionFinishFn_;
};

} // namespace vlr
