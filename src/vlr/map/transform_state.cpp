/*
 * Keeps a map's camera as a centre in world pixels, a scale and angles, and converts between
 * geographic positions, tiles and screen points. A change of centre, scale, angle or viewport
 * marks the matrices stale, and the next projection or matrix getter rebuilds all four together,
 * so a run of changes costs one rebuild. setLatLngZoom feeds setScalePoint, which applies the
 * constrain mode and keeps Bc_ and Cc_ in step with the scale. Because the caches are mutable,
 * even const calls can write to them, so two threads must not read one instance at the same time
 * without a lock.
 */
#include <vlr/map/transform_state.hpp>

#include <vlr/util/projection.hpp>
#include <vlr/util/snap.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vlr {

namespace {

constexpr double pi = std::numbers::pi;
// Side of the world in pixels at scale 1, which is zoom 0.
constexpr double worldTileSize = 512;

// Scale doubles with each zoom level: zoom 3 gives 8. scaleZoom is the inverse.
double zoomScale(double zoom) {
    return util::snapToInteger(std::pow(2.0, zoom));
}

double scaleZoom(double scale) {
    return util::snapToInteger(std::log2(scale));
}

} // namespace

// Bc_ (pixels per degree of longitude) and Cc_ (pixels per radian) start at their values for scale
// 1, matching the initial scale_. Code that changes scale_ must recompute both, or getLatLng reads
// the centre wrongly.
TransformState::TransformState(ConstrainMode constrainMode, ViewportMode viewportMode)
    : constrainMode_(constrainMode)
    , viewportMode_(viewportMode)
    , Bc_(worldTileSize / 360)
    , Cc_(worldTileSize / (2 * pi)) {}

// Writes the fields directly: the scale is not clamped to the zoom limits and the centre is not
// passed through constrain. The angle is the stored one, which is the negative of the bearing.
void TransformState::setProperties(const TransformStateProperties& p) {
    // Marks the matrices stale only on a real change, so setting equal values costs no rebuild.
    const auto store = [this](auto& field, const auto& value) {
        if (value && field != *value) {
            field = *value;
            setDirty();
        }
    };
    store(x_, p.x);
    store(y_, p.y);
    store(angle_, p.angle);
    if (p.scale && scale_ != *p.scale) {
        scale_ = *p.scale;
        Bc_ = Projection::worldSize(scale_) / 360;
        Cc_ = Projection::worldSize(scale_) / (2 * pi);
        setDirty();
    }
    store(pitch_, p.pitch);
    store(xSkew_, p.xSkew);
    store(ySkew_, p.ySkew);
    store(axonometric_, p.axonometric);
    // The three progress flags enter no matrix, so they are stored without marking anything stale.
    if (p.panning) {
        panning_ = *p.panning;
    }
    if (p.scaling) {
        scaling_ = *p.scaling;
    }
    if (p.rotating) {
        rotating_ = *p.rotating;
    }
    if (p.edgeInsets) {
        setEdgeInsets(*p.edgeInsets);
    }
    if (p.size) {
        setSize(*p.size);
    }
    store(constrainMode_, p.constrainMode);
    store(northOrientation_, p.northOrientation);
    store(viewportMode_, p.viewportMode);
}

// Centre and scale stay as they are. A constraint that depends on the new size takes hold at the
// next setScalePoint or setLatLngZoom.
void TransformState::setSize(const Size& size) {
    if (getSize() != size) {
        width_ = size.width;
        height_ = size.height;
        setDirty();
    }
}

void TransformState::setConstrainMode(ConstrainMode mode) {
    if (constrainMode_ != mode) {
        constrainMode_ = mode;
        setDirty();
    }
}

void TransformState::setViewportMode(ViewportMode mode) {
    if (viewportMode_ != mode) {
        viewportMode_ = mode;
        setDirty();
    }
}

void TransformState::setNorthOrientation(NorthOrientation orientation) {
    if (northOrientation_ != orientation) {
        northOrientation_ = orientation;
        setDirty();
    }
}

void TransformState::setEdgeInsets(const EdgeInsets& insets) {
    if (edgeInsets_ != insets) {
        edgeInsets_ = insets;
        setDirty();
    }
}

void TransformState::setBearing(double bearing) {
    if (angle_ != -bearing) {
        // Stored negated, and getBearing negates it back.
        angle_ = -bearing;
        setDirty();
    }
}

// Takes the value as given, in radians; the pitch limits are not applied here, so a caller that
// wants them must clamp first.
void TransformState::setPitch(double value) {
    if (pitch_ != value) {
        pitch_ = value;
        setDirty();
    }
}

// The camera distance is derived from this angle and the height, so a wider field brings the
// camera nearer while the scale at the centre stays the same.
void TransformState::setFieldOfView(double fov) {
    if (fieldOfView_ != fov) {
        fieldOfView_ = fov;
        setDirty();
    }
}

void TransformState::setAxonometric(bool value) {
    if (axonometric_ != value) {
        axonometric_ = value;
        setDirty();
    }
}

void TransformState::setXSkew(double skew) {
    if (xSkew_ != skew) {
        xSkew_ = skew;
        setDirty();
    }
}

void TransformState::setYSkew(double skew) {
    if (ySkew_ != skew) {
        ySkew_ = skew;
        setDirty();
    }
}

// Does not move the current centre; the bounds act at the next setLatLngZoom or
// constrainCameraToBounds. No matrix depends on them, so nothing becomes stale.
void TransformState::setLatLngBounds(const LatLngBounds& value) {
    bounds_ = value;
}

// Inverts the Mercator projection of setLatLngZoom: y_ / Cc_ is the northing in radians, and zero
// gives exp(0) = 1, atan(1) = pi / 4 and so latitude 0. x_ grows westwards, hence the minus sign.
LatLng TransformState::getLatLng(bool wrap) const {
    return {(2 * std::atan(std::exp(y_ / Cc_)) - pi / 2) * 180 / pi, -x_ / Bc_, wrap};
}

double TransformState::getZoom() const {
    return scaleZoom(scale_);
}

void TransformState::setLatLngZoom(const LatLng& requested, double zoom) {
    const LatLng latLng = bounds_.constrain(requested);
    // The new scale is settled before the centre is projected, because x and y are pixels at that
    // scale. At scale 1, longitude 90 becomes x = -128.
    const double newScale = std::clamp(zoomScale(zoom), minScale_, maxScale_);
    const double newBc = Projection::worldSize(newScale) / 360;
    const double newCc = Projection::worldSize(newScale) / (2 * pi);
    // The sine is kept off +-1 so that the poles project to finite values.
    const double m =
        std::clamp(std::sin(latLng.latitude() * pi / 180), -0.999999999999999, 0.999999999999999);
    setScalePoint({-latLng.longitude() * newBc, 0.5 * newCc * std::log((1 + m) / (1 - m))}, newScale);
}

void TransformState::setScalePoint(const Point<double>& point, double newScale) {
    double constrainedScale = newScale;
    double px = point.x;
    double py = point.y;
    // Works on copies because constrain may alter all three values; Bc_ and Cc_ must then come
    // from the scale it leaves, not from the one requested.
    constrain(constrainedScale, px, py);
    scale_ = constrainedScale;
    x_ = px;
    y_ = py;
    Bc_ = Projection::worldSize(scale_) / 360;
    Cc_ = Projection::worldSize(scale_) / (2 * pi);
    setDirty();
}

// Finds what lies under the point now, then shifts the centre by the distance from there to
// latLng, all in world pixels at the current scale. The result passes through setLatLngZoom, so
// bounds or constraints can stop it short.
void TransformState::moveLatLng(const LatLng& latLng, const ScreenCoordinate& point) {
    const TileCoordinate ground = screenCoordinateToTileCoordinate(point, 0);
    const LatLng under = Projection::unproject({ground.x * worldTileSize, ground.y * worldTileSize}, 1);
    const Point<double> centre = Projection::project(getLatLng(), scale_);
    const Point<double> target = Projection::project(latLng, scale_);
    const Point<double> now = Projection::project(under, scale_);
    setLatLngZoom(Projection::unproject({centre.x + target.x - now.x, centre.y + target.y - now.y}, scale_),
                  getZoom());
}

double TransformState::getMinZoom() const {
    // Runs the lower limit through constrain on local copies and uses only the scale. In a
    // height-constrained viewport 1024 pixels high, a limit of scale 1 becomes 2, so the answer is
    // zoom 1.
    double constrainedScale = minScale_;
    double cx = x_;
    double cy = y_;
    constrain(constrainedScale, cx, cy);
    return scaleZoom(constrainedScale);
}

// The current scale is not adjusted; setLatLngZoom applies the limit when it next runs. The lower
// limit must not exceed the upper one, as std::clamp requires ordered bounds.
void TransformState::setMinZoom(double zoom) {
    minScale_ = zoomScale(zoom);
}

double TransformState::getMaxZoom() const {
    return scaleZoom(maxScale_);
}

void TransformState::setMaxZoom(double zoom) {
    maxScale_ = zoomScale(zoom);
}

void TransformState::constrain(double& scale, double& x, double& y) const {
    if (constrainMode_ != ConstrainMode::HeightOnly && constrainMode_ != ConstrainMode::WidthAndHeight) {
        return;
    }
    // With north pointing sideways, the world's north-south axis lies along the viewport's width,
    // so the two sides trade places.
    const bool turned =
        northOrientation_ == NorthOrientation::Rightwards || northOrientation_ == NorthOrientation::Leftwards;
    const double vertical = turned ? width_ : height_;
    const double horizontal = turned ? height_ : width_;

    // Raises the scale until the world fills the viewport from north to south. This must come
    // before maxY, which would otherwise be negative and give std::clamp reversed bounds. At scale
    // 2 and height 600, the centre may move (1024 - 600) / 2 = 212 pixels either way.
    scale = std::max(scale, vertical / worldTileSize);
    const double maxY = (scale * worldTileSize - vertical) / 2;
    y = std::clamp(y, -maxY, maxY);
    if (constrainMode_ == ConstrainMode::WidthAndHeight) {
        // A world narrower than the viewport is held in its middle.
        const double maxX = std::max((scale * worldTileSize - horizontal) / 2, 0.0);
        x = std::clamp(x, -maxX, maxX);
    }
}

// Works in Projection pixels at the requested zoom, where y grows southwards, unlike y_. It
// changes the zoom if the bounds are smaller than the viewport, and replaces the centre only when
// it has to move; otherwise the options keep their centre and anchor.
void TransformState::constrainCameraToBounds(CameraOptions& options, double& zoom) const {
    if (constrainMode_ != ConstrainMode::Screen || !bounds_.valid()) {
        return;
    }

    const LatLng targetCentre = options.center ? *options.center : getLatLng();
    const double s = zoomScale(zoom);
    const Point<double> target = Projection::project(targetCentre, s);

    Point<double> offset{0, 0};
    if (options.anchor) {
        const auto latLngUnder = [&](const TransformState& state) {
            // The anchor has y downwards, while the projections take y upwards.
            const ScreenCoordinate flipped{options.anchor->x, state.height_ - options.anchor->y};
            const TileCoordinate ground = state.screenCoordinateToTileCoordinate(flipped, 0);
            return Projection::unproject({ground.x * worldTileSize, ground.y * worldTileSize}, 1);
        };
        // Zooming about an anchor also moves the centre. A copy zoomed about the current centre
        // shows how far the ground under the anchor would slip, and that slip is the shift the
        // edge tests must include.
        TransformState zoomed = *this;
        zoomed.setLatLngZoom(getLatLng(), zoom);
        const Point<double> now = Projection::project(latLngUnder(*this), s);
        const Point<double> after = Projection::project(latLngUnder(zoomed), s);
        offset = {now.x - after.x, now.y - after.y};
    }

    const Point<double> northwest = Projection::project(bounds_.northwest(), s);
    const Point<double> southeast = Projection::project(bounds_.southeast(), s);
    const double left = northwest.x, top = northwest.y, right = southeast.x, bottom = southeast.y;
    const double hw = width_ / 2.0;
    const double hh = height_ / 2.0;

    double cx, cy, rx, ry;
    // Bounds narrower than the viewport cannot cover it at this zoom, so they are centred and the
    // ratio records the enlargement needed. Wider bounds only need the viewport pushed back inside
    // an edge it crosses.
    if (width_ > right - left) {
        cx = (left + right) / 2;
        rx = width_ / (right - left);
    } else {
        rx = 0;
        if (target.x + offset.x + hw > right) {
            cx = right - hw;
        } else if (target.x + offset.x - hw < left) {
            cx = left + hw;
        } else {
            cx = target.x;
        }
    }
    if (bottom - top < height_) {
        cy = (top + bottom) / 2;
        ry = height_ / (bottom - top);
    } else {
        ry = 0;
        if (target.y + offset.y + hh > bottom) {
            cy = bottom - hh;
        } else if (target.y + offset.y - hh < top) {
            cy = top + hh;
        } else {
            cy = target.y;
        }
    }

    // The larger ratio wins, so that both axes are covered after zooming. For bounds 400 pixels
    // wide in a viewport of 800, k is 2 and the zoom rises by 1. The small margin over 1 keeps
    // rounding from causing another zoom step.
    const double k = std::max(rx, ry);
    if (k > 1.000001) {
        zoom += scaleZoom(k);
        // The axis that needed less enlargement returns to its requested centre, since at the new
        // zoom the bounds may leave it room to move.
        if (rx >= ry) {
            cy = target.y;
        } else {
            cx = target.x;
        }
        // Edges are compared at the enlarged scale, but the centre is divided by k again, so it
        // stays in pixels at s for the unproject at the end.
        if (cx * k - hw <= left * k) {
            cx = (left * k + hw) / k;
        } else if (cx * k + hw >= right * k) {
            cx = (right * k - hw) / k;
        }
        if (cy * k - hh <= top * k) {
            cy = (top * k + hh) / k;
        } else if (cy * k + hh >= bottom * k) {
            cy = (bottom * k - hh) / k;
        }
    }

    if (cx == target.x && cy == target.y) {
        return;
    }
    // The new centre already accounts for the anchor; keeping both would move the camera twice.
    options.anchor.reset();
    options.center = Projection::unproject({cx, cy}, s);
}

// Empty options make the current centre the target. The scale may be raised even when the answer
// is false, which means only that center was left untouched.
bool TransformState::constrainScreenScale(double& scale, LatLng& center) const {
    if (constrainMode_ != ConstrainMode::Screen) {
        return false;
    }
    double zoom = scaleZoom(scale);
    CameraOptions options;
    constrainCameraToBounds(options, zoom);
    scale = zoomScale(zoom);
    if (!options.center) {
        return false;
    }
    center = *options.center;
    return true;
}

ScreenCoordinate TransformState::latLngToScreenCoordinate(const LatLng& latLng) const {
    if (width_ == 0 || height_ == 0) {
        return {};
    }
    updateMatricesIfNeeded();
    // The Mercator formula runs to infinity at the poles, so the latitude is held within the
    // projection's range.
    const double latitude = std::clamp(latLng.latitude(), -util::LATITUDE_MAX, util::LATITUDE_MAX);
    // Position in units of 512 world pixels, from the world's northwest corner; coordPointMatrix_
    // multiplies the 512 back in. Longitude 0 at scale 1 gives 0.5.
    const vec4 world{
        (latLng.longitude() + 180) * Bc_ / worldTileSize,
        (180 - std::log(std::tan(pi / 4 + latitude * pi / 360)) * 180 / pi) * Bc_ / worldTileSize, 0, 1};
    vec4 screen;
    matrix::transformMat4(screen, world, coordPointMatrix_);
    // Divides by w for the perspective, then turns y from downwards to upwards.
    return {screen[0] / screen[3], height_ - screen[1] / screen[3]};
}

TileCoordinate TransformState::screenCoordinateToTileCoordinate(const ScreenCoordinate& point,
                                                                uint8_t zoom) const {
    if (width_ == 0 || height_ == 0) {
        return {0, 0, double(zoom)};
    }
    updateMatricesIfNeeded();
    const double flippedY = height_ - point.y;
    // One pixel is a whole ray in space. Unprojecting it at two depths gives two points on that
    // ray, and the ground lies where it crosses z = 0.
    vec4 p0{point.x, flippedY, 0, 1};
    vec4 p1{point.x, flippedY, 1, 1};
    matrix::transformMat4(p0, p0, inverseCoordPointMatrix_);
    matrix::transformMat4(p1, p1, inverseCoordPointMatrix_);
    for (int i = 0; i < 3; ++i) {
        p0[i] /= p0[3];
        p1[i] /= p1[3];
    }
    const double z0 = p0[2];
    const double z1 = p1[2];
    // Share of the way from the first point to the second: heights 10 and -30 give t = 0.25. Equal
    // heights would divide by zero, so the first point is used.
    const double t = z0 == z1 ? 0 : -z0 / (z1 - z0);
    const double tiles = std::ldexp(1.0, zoom);
    // Dividing by the scale gives a fraction of the whole world, and multiplying by 2^zoom gives
    // tiles. The result is not clamped, so points beyond the world's edge lie outside the tile
    // range.
    return {((1 - t) * p0[0] + t * p1[0]) / scale_ * tiles, ((1 - t) * p0[1] + t * p1[1]) / scale_ * tiles,
            double(zoom)};
}

mat4 TransformState::matrixFor(const UnwrappedTileID& tileID) const {
    const uint8_t z = tileID.canonical.z;
    // Side of the tile in world pixels: at scale 4, a tile of zoom 1 is 1024 pixels wide.
    const double tileScale = Projection::worldSize(scale_) / std::ldexp(1.0, z);
    mat4 m;
    matrix::identity(m);
    matrix::translate(m, m, double(tileID.absoluteX()) * tileScale, tileID.canonical.y * tileScale, 0);
    matrix::scale(m, m, tileScale / 8192, tileScale / 8192, 1);
    return m;
}

// Leaves the matrix untouched when there is no size, so the caller must initialise it. With the
// default field of view, a height of 600 puts the camera 900 pixels from the centre.
void TransformState::getProjMatrix(mat4& matrix, uint16_t nearZ, bool aligned) const {
    if (width_ == 0 || height_ == 0) {
        return;
    }
    const double w = width_;
    const double h = height_;

    const double cameraToCenterDistance = static_cast<float>(h / 2 / std::tan(fieldOfView_ / 2));
    const double insetOffset = (edgeInsets_.top() - edgeInsets_.bottom()) / 2;
    // Pitch carries the ground at the top edge farther away, so the far plane moves out with it.
    // At the default field of view without insets, it is 1.01 times the centre distance at pitch 0
    // and about 2.39 times at 60 degrees. The extra hundredth keeps the farthest ground from being
    // clipped.
    const double farZ =
        cameraToCenterDistance / (1 - std::tan(pitch_) * (h / 2 + insetOffset) / (1.5 * h)) * 1.01;

    // Outside the zoom limits, the camera keeps its last position and orientation.
    if (minScale_ <= scale_ && scale_ <= maxScale_) {
        camera_.setOrientation(pitch_, angle_);
        const double worldSize = Projection::worldSize(scale_);
        const vec3 forward = camera_.forward();
        camera_.setPosition({(worldSize / 2 - x_ + forward[0] * cameraToCenterDistance) / worldSize,
                             (worldSize / 2 - y_ + forward[1] * cameraToCenterDistance) / worldSize,
                             (forward[2] * cameraToCenterDistance) / worldSize});
    }
    const mat4 worldToCamera = camera_.getWorldToCamera(scale_, viewportMode_ == ViewportMode::FlippedY);

    const double f = 1 / std::tan(static_cast<float>(fieldOfView_) / 2.0);
    const double n = nearZ;
    mat4 projection{};
    projection[0] = f / (w / h);
    projection[5] = f;
    projection[10] = (farZ + n) / (n - farZ);
    projection[11] = -1;
    projection[14] = 2 * farZ * n / (n - farZ);
    if (!axonometric_) {
        // Moves the vanishing point to the middle of the area the insets leave free. A left inset
        // of 200 in a width of 800 shifts the centre by a quarter of the half width, 100 pixels to
        // the right.
        projection[8] = (edgeInsets_.right() - edgeInsets_.left()) / w;
        projection[9] = (edgeInsets_.top() - edgeInsets_.bottom()) / h;
    }
    switch (northOrientation_) {
    case NorthOrientation::Rightwards:
        matrix::rotateZ(projection, projection, -pi / 2);
        break;
    case NorthOrientation::Downwards:
        matrix::rotateZ(projection, projection, pi);
        break;
    case NorthOrientation::Leftwards:
        matrix::rotateZ(projection, projection, pi / 2);
        break;
    case NorthOrientation::Upwards:
        break;
    }

    matrix::multiply(matrix, projection, worldToCamera);

    if (axonometric_) {
        const double latitude = std::clamp(getLatLng().latitude(), -util::LATITUDE_MAX, util::LATITUDE_MAX);
        const double zoom = std::clamp(getZoom(), 0.0, 25.5);
        const double pixelsPerMeter =
            1 / (std::cos(latitude * pi / 180) * 2 * pi * util::EARTH_RADIUS_M / (std::pow(2.0, zoom) * 512));
        // Written into the combined matrix, because the multiplication would otherwise mix these
        // entries with the camera's. Height in metres now slides a point across the screen by the
        // skew, and the zero keeps height out of w, so it causes no perspective.
        matrix[8] = xSkew_ * pixelsPerMeter;
        matrix[9] = ySkew_ * pixelsPerMeter;
        matrix[11] = 0;
    }

    // Takes the fraction of a pixel out of the centre's position so that unrotated, unpitched
    // content lands on whole pixels. At scale 1, x = 10.25 leaves fx = 0.25, and an even width
    // gives dx = -0.25.
    if (aligned) {
        const double xShift = x_ - scale_ * 256;
        const double yShift = y_ - scale_ * 256;
        const double fx = xShift - std::floor(xShift);
        const double fy = yShift - std::floor(yShift);
        // Odd viewport sizes put the centre between pixels.
        const double ox = width_ % 2 ? 0.5 : 0;
        const double oy = height_ % 2 ? 0.5 : 0;
        double dx = std::cos(angle_) * ox + std::sin(angle_) * oy - fx;
        double dy = std::sin(angle_) * ox + std::cos(angle_) * oy - fy;
        if (dx > 0.5) {
            dx -= 1;
        }
        if (dy > 0.5) {
            dy -= 1;
        }
        matrix::translate(matrix, matrix, dx, dy, 0);
    }
}

// Chains world units of 512 pixels to clip space and then to viewport pixels with y downwards from
// the top: clip x of 0 in a width of 800 becomes 400, and clip y of 1 becomes 0.
mat4 TransformState::coordinatePointMatrix(const mat4& projection) const {
    mat4 m;
    matrix::identity(m);
    matrix::scale(m, m, width_ / 2.0, -(height_ / 2.0), 1);
    matrix::translate(m, m, 1, -1, 0);
    matrix::multiply(m, m, projection);
    matrix::scale(m, m, worldTileSize, worldTileSize, 1);
    return m;
}

// Without a size the stale flag stays set, so the matrices are built once a size arrives; until
// then the getters return the previous ones.
void TransformState::updateMatricesIfNeeded() const {
    if (!matricesDirty_ || width_ == 0 || height_ == 0) {
        return;
    }
    mat4 projection;
    getProjMatrix(projection, 1, false);
    mat4 inverseProjection;
    // invert answers true on failure.
    if (matrix::invert(inverseProjection, projection)) {
        throw std::runtime_error("failed to invert projectionMatrix");
    }
    const mat4 coordinate = coordinatePointMatrix(projection);
    mat4 inverseCoordinate;
    if (matrix::invert(inverseCoordinate, coordinate)) {
        throw std::runtime_error("failed to invert coordinatePointMatrix");
    }
    // Stored only after both inversions succeed. A throw leaves the four old matrices as a
    // matching set and still marked stale, so the next call tries again.
    projectionMatrix_ = projection;
    inverseProjectionMatrix_ = inverseProjection;
    coordPointMatrix_ = coordinate;
    inverseCoordPointMatrix_ = inverseCoordinate;
    matricesDirty_ = false;
}

// The reference points into the cache, so a later rebuild changes the values behind it; copy the
// matrix to keep it across camera changes.
const mat4& TransformState::getProjectionMatrix() const {
    updateMatricesIfNeeded();
    return projectionMatrix_;
}

const mat4& TransformState::getInverseProjectionMatrix() const {
    updateMatricesIfNeeded();
    return inverseProjectionMatrix_;
}

const mat4& TransformState::getCoordinatePointMatrix() const {
    updateMatricesIfNeeded();
    return coordPointMatrix_;
}

const mat4& TransformState::getInverseCoordinatePointMatrix() const {
    updateMatricesIfNeeded();
    return inverseCoordPointMatrix_;
}

// Compares the depth of the ground at the viewport's top left corner, y being upwards, with the
// camera's distance to the centre.
float TransformState::maxPitchScaleFactor() const {
    if (width_ == 0 || height_ == 0) {
        return 0;
    }
    const TileCoordinate corner = screenCoordinateToTileCoordinate({0, double(height_)}, 0);
    const LatLng latLng = Projection::unproject({corner.x * worldTileSize, corner.y * worldTileSize}, 1);
    const Point<double> world = Projection::project(latLng, scale_);
    vec4 p{world.x / worldTileSize, world.y / worldTileSize, 0, 1};
    // The corner lookup above has already refreshed coordPointMatrix_, so it is current here. Only
    // w is used, which carries the depth in the perspective projection.
    matrix::transformMat4(p, p, coordPointMatrix_);
    const double cameraToCenterDistance = height_ / 2.0 / std::tan(fieldOfView_ / 2);
    return static_cast<float>(p[3] / cameraToCenterDistance);
}

} // namespace vlr
