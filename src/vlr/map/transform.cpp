/*
 * Turns camera requests into changes of one TransformState, at once or over time. Easing and
 * flying resolve a request into start and end values and pass startTransition a function of
 * progress k; jumping, moving and rotating go through easeTo. An immediate change runs to its end
 * inside the call, while an animated one is held in two members, a frame and a finish function,
 * and advances when updateTransitions is called. One change is held at a time, and a new one first
 * finishes the old. Angles here are radians with the opposite sign of the bearing; CameraOptions
 * holds degrees.
 */
#include <vlr/map/transform.hpp>

#include <vlr/util/angle.hpp>
#include <vlr/util/projection.hpp>
#include <vlr/util/snap.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace vlr {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double tileSize = 512;

// The curve through the control points (0, 0) and (0.25, 1): fast at first, easing out.
constexpr util::UnitBezier defaultEasing{0, 0.75, 0.25, 0, 3, -2};

// In this form k = 1 gives exactly the target for finite values, so a finished change carries no
// rounding error: from 2 to 6, k = 0.25 gives 3 and k = 1 gives 6.
double interpolate(double from, double to, double k) {
    return from * (1 - k) + to * k;
}

double zoomScale(double zoom) {
    return util::snapToInteger(std::pow(2.0, zoom));
}

// World pixels at the scale, x growing eastwards from -180 and y southwards; the longitude may
// lie on a neighbouring world copy.
Point<double> worldPoint(double latitude, double longitude, double scale) {
    // At scale 1 the world is 512 pixels wide, about 1.42 per degree, so latitude 0 and longitude
    // 0 land on (256, 256).
    const double perDegree = scale * tileSize / 360;
    // At the poles the Mercator logarithm is infinite, so latitudes are held within the
    // projection's limit.
    const double clamped = std::clamp(latitude, -util::LATITUDE_MAX, util::LATITUDE_MAX);
    return {(longitude + 180) * perDegree,
            (180 - std::log(std::tan(pi / 4 + clamped * pi / 360)) * 180 / pi) * perDegree};
}

// The start longitude moved by a whole world towards the target when that shortens the way, so
// that a change across the antimeridian goes the short way round.
double towards(double start, double target) {
    const double delta = std::abs(target - start);
    // From 170 to -170 the difference is 340, so the start becomes -190 and only 20 degrees
    // remain. Differences of 180 or less, or of 360 or more, leave the start as it is.
    if (delta > 180 && delta < 360) {
        if (start > 0 && target < 0) {
            return start - 360;
        }
        if (start < 0 && target > 0) {
            return start + 360;
        }
    }
    return start;
}

// NaN values, and an infinite bearing, would reach the state and corrupt every later
// projection; infinite zooms and pitches are clamped like any other.
bool unusable(double zoom, double angle, double pitch) {
    return std::isnan(zoom) || !std::isfinite(angle) || std::isnan(pitch);
}

// The screen constraint projects the target zoom before it is clamped, so an infinite one is
// clamped first.
double finiteZoom(double zoom, const TransformState& state) {
    if (std::isinf(zoom)) {
        return zoom > 0 ? state.getMaxZoom() : state.getMinZoom();
    }
    return zoom;
}

// For requests that never reach startTransition with their own callbacks: a caller waiting for the
// finish still hears it.
void finishOnly(const AnimationOptions& animation) {
    if (animation.transitionFinishFn) {
        animation.transitionFinishFn();
    }
}

// Negative durations count as none: they would never complete.
Duration durationOf(const AnimationOptions& animation) {
    return std::max(animation.duration.value_or(Duration::zero()), Duration::zero());
}

// Fractional seconds as whole nanoseconds, saturated so that no conversion overflows.
Duration toDuration(double seconds) {
    // Written as a negation so that NaN is caught together with zero and negative values.
    if (!(seconds > 0)) {
        return Duration::zero();
    }
    const double nanoseconds = seconds * 1e9;
    // With a 64-bit count the maximum rounds up to 2^63 as a double, which no longer fits the
    // count, so equality must saturate too.
    if (nanoseconds >= static_cast<double>(Duration::max().count())) {
        return Duration::max();
    }
    return Duration(static_cast<Duration::rep>(nanoseconds));
}

// The angle, pitch and inset steps that ease and fly share.
struct Orientation {
    // Angles are negated bearings in radians. They may lie beyond half a turn, so that the
    // interpolation between them need not jump where the range wraps.
    double startAngle;
    double endAngle;
    double startPitch;
    double endPitch;
    EdgeInsets startInsets;
    EdgeInsets endInsets;

    void apply(TransformState& state, double k) const {
        if (startAngle != endAngle) {
            // Brings the interpolated angle back into one turn: 185 degrees becomes -175.
            double angle = util::wrap(interpolate(startAngle, endAngle, k), -pi, pi);
            if (angle != -state.getBearing()) {
                state.setBearing(-angle);
            }
        }
        // The insets must be set before the pitch, because the cap below is computed from those of
        // the current frame.
        if (startInsets != endInsets) {
            state.setEdgeInsets({interpolate(startInsets.top(), endInsets.top(), k),
                                 interpolate(startInsets.left(), endInsets.left(), k),
                                 interpolate(startInsets.bottom(), endInsets.bottom(), k),
                                 interpolate(startInsets.right(), endInsets.right(), k)});
        }
        // Beyond this pitch the horizon would come into the padded view.
        const EdgeInsets& insets = state.getEdgeInsets();
        const double height = state.getSize().height;
        // With equal top and bottom insets this is 90 degrees less atan(0.515 / 1.5), about 71
        // degrees. A larger top inset lowers the cap.
        const double cap =
            pi / 2 - std::atan(((insets.top() - insets.bottom()) / 2 + height / 2) * 1.03 / (1.5 * height));
        // A pitch already above the cap is pulled down even when the request leaves the pitch
        // alone, for instance when only the padding changes.
        if (startPitch != endPitch || startPitch > cap) {
            // With zero height and equal insets the cap is NaN. std::min then returns its first
            // argument, so the interpolated pitch must stay first.
            state.setPitch(std::min(interpolate(startPitch, endPitch, k), cap));
        }
    }
};

} // namespace

NullTransformObserver& NullTransformObserver::instance() {
    static NullTransformObserver observer;
    return observer;
}

Transform::Transform(TransformObserver& observer, ConstrainMode constrainMode, ViewportMode viewportMode)
    : observer_(observer)
    , state_(constrainMode, viewportMode) {}

Transform::Transform(TransformObserver& observer, const TransformState& state)
    : observer_(observer)
    , state_(state) {}

// Empty animation options mean a zero duration, so the change is complete when this returns.
void Transform::jumpTo(const CameraOptions& camera) {
    easeTo(camera, {});
}

void Transform::easeTo(const CameraOptions& requested, const AnimationOptions& animation) {
    const Duration duration = durationOf(animation);
    const LatLngBounds& bounds = state_.getLatLngBounds();
    // Without bounds or a gesture, an animated ease becomes a flight whose zoom is linear in k.
    // Zero durations must stay here: flyTo hands those back through jumpTo, and the two would
    // otherwise call each other without end.
    if (!bounds.valid() && !state_.isGestureInProgress() && duration != Duration::zero()) {
        flyTo(requested, animation, true);
        return;
    }

    CameraOptions camera = requested;
    double zoom = camera.zoom ? *camera.zoom : state_.getZoom();
    // Absent fields keep the current value. A requested bearing of 90 degrees becomes an angle of
    // -pi/2.
    const double angle = camera.bearing ? -*camera.bearing * pi / 180 : -state_.getBearing();
    const double pitch = camera.pitch ? *camera.pitch * pi / 180 : state_.getPitch();
    if (unusable(zoom, angle, pitch)) {
        finishOnly(animation);
        return;
    }
    zoom = finiteZoom(zoom, state_);
    // Runs on the local copy before padding and centre are read from it, so the steps below work
    // with the constrained request.
    state_.constrainCameraToBounds(camera, zoom);

    const EdgeInsets startInsets = state_.getEdgeInsets();
    const EdgeInsets endInsets = camera.padding ? *camera.padding : startInsets;

    const LatLng startLatLng = state_.getLatLng(false);
    LatLng latLng = camera.center ? *camera.center : startLatLng;
    double startLongitude = startLatLng.longitude();
    if (!bounds.valid()) {
        const LatLng wrapped = latLng.withWrappedLongitude();
        if (state_.isGestureInProgress()) {
            // A gesture keeps following the finger on whichever world copy it started.
            startLongitude += wrapped.longitude() - latLng.longitude();
        } else {
            startLongitude = towards(startLongitude, wrapped.longitude());
        }
        latLng = wrapped;
    }

    const double startScale = state_.getScale();
    // Both ends are measured at the start scale, and each frame is unprojected at that scale too,
    // so the path over the ground does not depend on the changing zoom.
    const Point<double> startPoint = worldPoint(startLatLng.latitude(), startLongitude, startScale);
    const Point<double> endPoint = worldPoint(latLng.latitude(), latLng.longitude(), startScale);

    const double startZoom = state_.getZoom();
    const double endZoom = std::clamp(zoom, state_.getMinZoom(), state_.getMaxZoom());
    const double endAngle = util::nearestAngle(angle, -state_.getBearing());
    // The start is matched to the end just chosen and written back to the state if it changed, so
    // the state and the interpolation set out from the same angle.
    const double startAngle = util::nearestAngle(-state_.getBearing(), endAngle);
    if (startAngle != -state_.getBearing()) {
        state_.setBearing(-startAngle);
    }
    const double endPitch = std::clamp(pitch, state_.getMinPitch(), state_.getMaxPitch());

    state_.setPanningInProgress(latLng != startLatLng);
    state_.setScalingInProgress(startZoom != endZoom);
    state_.setRotatingInProgress(startAngle != endAngle);

    const Orientation orientation{startAngle, endAngle, state_.getPitch(), endPitch, startInsets, endInsets};
    const double frameScale = zoomScale(startZoom);
    startTransition(
        camera, animation,
        [=, this](double k) {
            const Point<double> point{interpolate(startPoint.x, endPoint.x, k),
                                      interpolate(startPoint.y, endPoint.y, k)};
            state_.setLatLngZoom(Projection::unproject(point, frameScale),
                                 interpolate(startZoom, endZoom, k));
            orientation.apply(state_, k);
        },
        duration);
}

void Transform::flyTo(const CameraOptions& requested, const AnimationOptions& animation,
                      bool linearZoomInterpolation) {
    CameraOptions camera = requested;
    double zoom = camera.zoom ? *camera.zoom : state_.getZoom();
    const double angle = camera.bearing ? -*camera.bearing * pi / 180 : -state_.getBearing();
    const double pitch = camera.pitch ? *camera.pitch * pi / 180 : state_.getPitch();
    // An empty view has no width to build the flight path from, so such a request is dropped as
    // well.
    if (unusable(zoom, angle, pitch) || state_.getSize().isEmpty()) {
        finishOnly(animation);
        return;
    }
    zoom = finiteZoom(zoom, state_);
    state_.constrainCameraToBounds(camera, zoom);

    const EdgeInsets startInsets = state_.getEdgeInsets();
    const EdgeInsets endInsets = camera.padding ? *camera.padding : startInsets;

    const LatLng startLatLng = state_.getLatLng(true);
    const LatLng latLng = (camera.center ? *camera.center : startLatLng).withWrappedLongitude();
    const double startLongitude = towards(startLatLng.longitude(), latLng.longitude());

    const double startScale = state_.getScale();
    const Point<double> startPoint = worldPoint(startLatLng.latitude(), startLongitude, startScale);
    const Point<double> endPoint = worldPoint(latLng.latitude(), latLng.longitude(), startScale);

    const double minZoom = state_.getMinZoom();
    const double maxZoom = state_.getMaxZoom();
    const double endZoom = std::clamp(zoom, minZoom, maxZoom);
    const double endAngle = util::nearestAngle(angle, -state_.getBearing());
    const double startAngle = util::nearestAngle(-state_.getBearing(), endAngle);
    if (startAngle != -state_.getBearing()) {
        state_.setBearing(-startAngle);
    }
    const double endPitch = std::clamp(pitch, state_.getMinPitch(), state_.getMaxPitch());

    // The optimal zoom-and-pan path: w is the width of the view in world pixels at the start
    // scale, u the distance along the ground, rho how far the path rises.
    const Size size = state_.getSize();
    // The longer side of the view inside the final padding; 800 by 600 without padding gives 800.
    const double w0 = std::max(size.width - endInsets.left() - endInsets.right(),
                               size.height - endInsets.top() - endInsets.bottom());
    const double startZoom = state_.getZoom();
    // The view width at the end, still in start-scale pixels: zooming in two levels turns 800 into
    // 200.
    const double w1 = w0 / zoomScale(endZoom - startZoom);
    const double u1 = std::hypot(endPoint.x - startPoint.x, endPoint.y - startPoint.y);

    double rho = 1.42;
    // Here rho follows from the widest view allowed on the way instead of the fixed value.
    if (linearZoomInterpolation || animation.minZoom) {
        // A flight over no distance would divide by zero below.
        if (u1 == 0) {
            rho = 1;
        } else {
            const double highest = std::clamp(
                std::min({animation.minZoom.value_or(startZoom), startZoom, endZoom}), minZoom, maxZoom);
            // Starting at zoom 10 with a minimum of 8, an 800-pixel view widens to 3200. Over a
            // distance of 1600, rho is sqrt(6400 / 1600) = 2.
            const double wMax = w0 / zoomScale(highest - startZoom);
            rho = std::sqrt(2 * wMax / u1);
        }
    }
    const double rho2 = rho * rho;
    const auto r = [&](double w, double sign) {
        // Gives the path parameter at one end, with sign 1 for the start and -1 for the finish.
        // For w0 = w1 = 800, u1 = 1600 and rho = 2, b is 4 and then -4, so r0 is about -2.09, r1
        // about 2.09 and S about 4.19.
        const double b = (w1 * w1 - w0 * w0 + sign * rho2 * rho2 * u1 * u1) / (2 * w * rho2 * u1);
        return std::log(std::sqrt(b * b + 1) - b);
    };
    const double r0 = r(w0, 1);
    const double r1 = r(w1, -1);
    // With almost no distance b divides by nearly zero, and for a large b the logarithm's argument
    // can round to zero. Both cases fall back to a pure zoom, whose length is ln 4 for two levels.
    const bool isClose = std::abs(u1) < 1e-6 || !std::isfinite(r0) || !std::isfinite(r1);
    const double S = isClose ? std::abs(std::log(w1 / w0)) : r1 - r0;

    Duration duration;
    if (animation.duration) {
        duration = durationOf(animation);
    } else if (animation.velocity) {
        // The two rho cancel, leaving S divided by the velocity in seconds. A zero velocity gives
        // infinity or NaN, which toDuration turns into the maximum or zero.
        duration = toDuration((S / rho) / (*animation.velocity / rho));
    } else {
        // With S = 4.19 and rho = 2 this is about 1.75 seconds.
        duration = toDuration((S / rho) / 1.2);
    }

    // Also reached when no duration was given and the path has no length, as when only the bearing
    // changes.
    if (duration == Duration::zero()) {
        // The jump is made without the animation options, so the caller's finish callback has to
        // be called separately.
        jumpTo(camera);
        finishOnly(animation);
        return;
    }

    state_.setPanningInProgress(true);
    state_.setScalingInProgress(true);
    state_.setRotatingInProgress(startAngle != endAngle);

    const Orientation orientation{startAngle, endAngle, state_.getPitch(), endPitch, startInsets, endInsets};
    startTransition(
        camera, animation,
        [=, this](double k) {
            // At k = 1, rho * s equals S, which carries the parameter from r0 to r1.
            const double s = k * S / rho;
            // The last frame uses exactly 1, so the flight ends on the target itself. A pure zoom
            // holds its start position until then and covers the tiny remainder at once.
            double u = 1;
            if (k != 1) {
                u = isClose ? 0 : w0 * (std::cosh(r0) * std::tanh(rho * s + r0) - std::sinh(r0)) / rho2 / u1;
            }
            const Point<double> point{interpolate(startPoint.x, endPoint.x, u),
                                      interpolate(startPoint.y, endPoint.y, u)};

            double frameZoom;
            if (linearZoomInterpolation) {
                frameZoom = interpolate(startZoom, endZoom, k);
            } else {
                // The view width relative to w0. A quarter of the width means log2(4), two levels
                // above the start zoom.
                double w;
                if (isClose) {
                    w = w1 < w0 ? std::exp(-rho * s) : std::exp(rho * s);
                } else {
                    w = std::cosh(r0) / std::cosh(rho * s + r0);
                }
                frameZoom = startZoom + util::snapToInteger(std::log2(1 / w));
            }
            // Very large parameters overflow cosh, and infinity over infinity is NaN, which must
            // not reach the state.
            if (std::isnan(frameZoom)) {
                frameZoom = endZoom;
            }
            state_.setLatLngZoom(Projection::unproject(point, startScale), frameZoom);
            orientation.apply(state_, k);
        },
        duration);
}

void Transform::moveBy(const ScreenCoordinate& offset, const AnimationOptions& animation) {
    const Size size = state_.getSize();
    const ScreenCoordinate centre = state_.getEdgeInsets().getCenter(static_cast<uint16_t>(size.width),
                                                                     static_cast<uint16_t>(size.height));
    CameraOptions camera;
    // The place that becomes the centre lies opposite the offset. In an 800 by 600 view, an offset
    // of (100, 0) centres what was at (300, 300), so the map moves 100 pixels right. The longitude
    // is left unwrapped, so a drag may cross the antimeridian.
    camera.center = screenCoordinateToLatLng({centre.x - offset.x, centre.y - offset.y}, false);
    easeTo(camera, animation);
}

void Transform::rotateBy(const ScreenCoordinate& first, const ScreenCoordinate& second,
                         const AnimationOptions& animation) {
    const Size size = state_.getSize();
    ScreenCoordinate pivot = state_.getEdgeInsets().getCenter(static_cast<uint16_t>(size.width),
                                                              static_cast<uint16_t>(size.height));
    ScreenCoordinate d{first.x - pivot.x, first.y - pivot.y};
    constexpr double minimumDistance = 200;
    // Near the centre a small movement would mean a large turn. The pivot is therefore placed 200
    // pixels from the first point along the same heading: for a point 50 pixels right of the
    // centre, it lies 150 pixels left of the centre.
    if (std::hypot(d.x, d.y) < minimumDistance) {
        const double heading = std::atan2(d.y, d.x);
        pivot = {first.x - minimumDistance * std::cos(heading),
                 first.y - minimumDistance * std::sin(heading)};
        d = {first.x - pivot.x, first.y - pivot.y};
    }
    const ScreenCoordinate e{second.x - pivot.x, second.y - pivot.y};
    // The signed angle from d to e, from their cross and dot products: (200, 0) to (0, 200) gives
    // pi/2, which takes a bearing of 0 to -90 degrees.
    const double delta = std::atan2(d.x * e.y - e.x * d.y, d.x * e.x + d.y * e.y);

    CameraOptions camera;
    camera.bearing = -(-state_.getBearing() + delta) * 180 / pi;
    easeTo(camera, animation);
}

void Transform::resize(const Size& size) {
    if (size.isEmpty()) {
        throw std::runtime_error("failed to resize: size is empty");
    }
    if (state_.getSize() == size) {
        return;
    }
    observer_.onCameraWillChange(CameraChangeMode::Immediate);
    state_.setSize(size);

    double scale = state_.getScale();
    LatLng centre;
    // When the screen constraint applies, it supplies both the scale and the centre used below.
    if (state_.constrainScreenScale(scale, centre)) {
        // A running change would overwrite the constrained camera with its own values. Ending it
        // notifies the observer between the two notifications of this resize.
        cancelTransitions();
        state_.setLatLngZoom(centre, util::snapToInteger(std::log2(scale)));
    } else {
        state_.setScalePoint({state_.getX(), state_.getY()}, state_.getScale());
    }
    observer_.onCameraDidChange(CameraChangeMode::Immediate);
}

void Transform::setNorthOrientation(NorthOrientation orientation) {
    state_.setNorthOrientation(orientation);
    // Sets the unchanged position and scale again under the new orientation. The observer is not
    // told.
    state_.setScalePoint({state_.getX(), state_.getY()}, state_.getScale());
}

CameraOptions Transform::getCameraOptions(const std::optional<EdgeInsets>& padding) const {
    CameraOptions camera;
    camera.center = state_.getLatLng(false);
    // A given padding replaces only the reported value; the centre is still the one for the
    // state's own insets.
    camera.padding = padding ? *padding : state_.getEdgeInsets();
    camera.zoom = state_.getZoom();
    camera.bearing = state_.getBearing() * 180 / pi;
    camera.pitch = state_.getPitch() * 180 / pi;
    return camera;
}

LatLng Transform::screenCoordinateToLatLng(const ScreenCoordinate& point, bool wrap) const {
    // Callers count y downwards from the top and the state upwards from the bottom: in a view 600
    // high, 100 becomes 500.
    const ScreenCoordinate flipped{point.x, state_.getSize().height - point.y};
    const TileCoordinate ground = state_.screenCoordinateToTileCoordinate(flipped, 0);
    // At zoom 0 the world is one tile, so a tile x of 0.5 is world pixel 256, which is longitude
    // 0.
    return Projection::unproject({ground.x * tileSize, ground.y * tileSize}, 1, wrap);
}

void Transform::startTransition(const CameraOptions& camera, const AnimationOptions& animation,
                                std::function<void(double)> frame, Duration duration) {
    // A change that cuts another short ends that one where it stands first.
    if (transitionFinishFn_) {
        transitionFrameFn_ = nullptr;
        // Both members are cleared before the call, so the callbacks find no change in progress.
        // The explicit null is needed because a moved-from std::function has no specified content.
        auto finish = std::move(transitionFinishFn_);
        transitionFinishFn_ = nullptr;
        finish();
    }

    const bool animated = duration != Duration::zero();
    const CameraChangeMode mode = animated ? CameraChangeMode::Animated : CameraChangeMode::Immediate;
    observer_.onCameraWillChange(mode);

    // Zooming about an anchor keeps the place under it where it is.
    std::optional<LatLng> anchorLatLng;
    ScreenCoordinate anchorPoint;
    // A requested centre takes precedence over the anchor. The place under the anchor must be read
    // now, before the first frame moves the camera.
    if (!camera.center && camera.anchor) {
        anchorLatLng = screenCoordinateToLatLng(*camera.anchor, false);
        anchorPoint = {camera.anchor->x, state_.getSize().height - camera.anchor->y};
    }

    transitionStart_ = std::chrono::steady_clock::now();
    transitionDuration_ = duration;

    const util::UnitBezier easing = animation.easing.value_or(defaultEasing);
    transitionFrameFn_ = [=, this, frame = std::move(frame)](TimePoint now) {
        float progress = 1;
        double k = 1;
        // The largest time point is a still image's: every change is complete in it, however long.
        if (animated && now != TimePoint::max()) {
            // A frame time earlier than the start counts as no time passed.
            const auto elapsed = std::max(now - transitionStart_, Duration::zero());
            progress = static_cast<float>(std::chrono::duration<double>(elapsed).count() /
                                          std::chrono::duration<double>(transitionDuration_).count());
            // After 75 of 300 milliseconds progress is 0.25, which the easing turns into k. Once
            // complete, k stays exactly 1 and skips the approximate solver.
            if (progress < 1) {
                k = easing.solve(progress, 0.001);
            }
        }
        frame(k);
        // Must follow the frame, which sets centre and zoom without regard to the anchor.
        if (anchorLatLng) {
            state_.moveLatLng(*anchorLatLng, anchorPoint);
        }
        // The completing frame reports no change in progress; the finish function reports the end
        // instead.
        if (progress < 1) {
            if (animation.transitionFrameFn) {
                animation.transitionFrameFn(progress);
            }
            observer_.onCameraIsChanging();
        }
        return progress >= 1;
    };
    transitionFinishFn_ = [=, this] {
        // The flags are cleared first, so that the caller's callback and then the observer see a
        // camera at rest.
        state_.setPanningInProgress(false);
        state_.setScalingInProgress(false);
        state_.setRotatingInProgress(false);
        if (animation.transitionFinishFn) {
            animation.transitionFinishFn();
        }
        observer_.onCameraDidChange(mode);
    };

    // Both functions leave the members before they run, so a callback may start a change of its
    // own without this one being finished twice. The time passed is ignored, since an immediate
    // change has k = 1.
    if (!animated) {
        auto frameFn = std::move(transitionFrameFn_);
        auto finishFn = std::move(transitionFinishFn_);
        transitionFrameFn_ = nullptr;
        transitionFinishFn_ = nullptr;
        frameFn(std::chrono::steady_clock::now());
        finishFn();
    }
}

void Transform::updateTransitions(TimePoint now) {
    if (!transitionFrameFn_) {
        return;
    }
    // Taken out, so that a callback may start a new change.
    auto frame = std::move(transitionFrameFn_);
    transitionFrameFn_ = nullptr;
    if (frame(now)) {
        auto finish = std::move(transitionFinishFn_);
        transitionFinishFn_ = nullptr;
        if (finish) {
            finish();
        }
    } else if (!transitionFrameFn_) {
        transitionFrameFn_ = std::move(frame);
    }
}

// Leaves the camera where the last frame put it and still runs the finish callbacks. Without a
// change in progress it does nothing. The frame is dropped first, so a change started from those
// callbacks survives.
void Transform::cancelTransitions() {
    transitionFrameFn_ = nullptr;
    auto finish = std::move(transitionFinishFn_);
    transitionFinishFn_ = nullptr;
    if (finish) {
        finish();
    }
}

} // namespace vlr
