#include <vlr/map/transform_state.hpp>

#include <vlr/util/projection.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vlr {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double worldTileSize = 512;

// Zooms and scales that come within rounding of a whole number are taken as
// that number, so that zoom 3 reached through log2 is exactly 3.
double snap(double value) {
    const double rounded = std::round(value);
    return std::abs(value - rounded) < 1e-9 ? rounded : value;
}

double zoomScale(double zoom) {
    return snap(std::pow(2.0, zoom));
}

double scaleZoom(double scale) {
    return snap(std::log2(scale));
}

} // namespace

TransformState::TransformState(ConstrainMode constrainMode_, ViewportMode viewportMode_)
    : constrainMode(constrainMode_)
    , viewportMode(viewportMode_)
    , Bc(worldTileSize / 360)
    , Cc(worldTileSize / (2 * pi)) {}

void TransformState::setProperties(const TransformStateProperties& p) {
    const auto store = [this](auto& field, const auto& value) {
        if (value && field != *value) {
            field = *value;
            setDirty();
        }
    };
    store(x, p.x);
    store(y, p.y);
    store(angle, p.angle);
    if (p.scale && scale != *p.scale) {
        scale = *p.scale;
        Bc = Projection::worldSize(scale) / 360;
        Cc = Projection::worldSize(scale) / (2 * pi);
        setDirty();
    }
    store(pitch, p.pitch);
    store(xSkew, p.xSkew);
    store(ySkew, p.ySkew);
    store(axonometric, p.axonometric);
    if (p.panning)
        panning = *p.panning;
    if (p.scaling)
        scaling = *p.scaling;
    if (p.rotating)
        rotating = *p.rotating;
    if (p.edgeInsets)
        setEdgeInsets(*p.edgeInsets);
    if (p.size)
        setSize(*p.size);
    store(constrainMode, p.constrainMode);
    store(northOrientation, p.northOrientation);
    store(viewportMode, p.viewportMode);
}

void TransformState::setSize(const Size& size) {
    if (getSize() != size) {
        width = size.width;
        height = size.height;
        setDirty();
    }
}

void TransformState::setConstrainMode(ConstrainMode mode) {
    if (constrainMode != mode) {
        constrainMode = mode;
        setDirty();
    }
}

void TransformState::setViewportMode(ViewportMode mode) {
    if (viewportMode != mode) {
        viewportMode = mode;
        setDirty();
    }
}

void TransformState::setNorthOrientation(NorthOrientation orientation) {
    if (northOrientation != orientation) {
        northOrientation = orientation;
        setDirty();
    }
}

void TransformState::setEdgeInsets(const EdgeInsets& insets) {
    if (edgeInsets != insets) {
        edgeInsets = insets;
        setDirty();
    }
}

void TransformState::setBearing(double bearing) {
    if (angle != -bearing) {
        angle = -bearing;
        setDirty();
    }
}

void TransformState::setPitch(double value) {
    if (pitch != value) {
        pitch = value;
        setDirty();
    }
}

void TransformState::setFieldOfView(double fov) {
    if (fieldOfView != fov) {
        fieldOfView = fov;
        setDirty();
    }
}

void TransformState::setAxonometric(bool value) {
    if (axonometric != value) {
        axonometric = value;
        setDirty();
    }
}

void TransformState::setXSkew(double skew) {
    if (xSkew != skew) {
        xSkew = skew;
        setDirty();
    }
}

void TransformState::setYSkew(double skew) {
    if (ySkew != skew) {
        ySkew = skew;
        setDirty();
    }
}

void TransformState::setLatLngBounds(const LatLngBounds& value) {
    bounds = value;
}

LatLng TransformState::getLatLng(bool wrap) const {
    return {(2 * std::atan(std::exp(y / Cc)) - pi / 2) * 180 / pi, -x / Bc, wrap};
}

double TransformState::getZoom() const {
    return scaleZoom(scale);
}

void TransformState::setLatLngZoom(const LatLng& requested, double zoom) {
    const LatLng latLng = bounds.constrain(requested);
    const double newScale = std::clamp(zoomScale(zoom), minScale, maxScale);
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
    constrain(constrainedScale, px, py);
    scale = constrainedScale;
    x = px;
    y = py;
    Bc = Projection::worldSize(scale) / 360;
    Cc = Projection::worldSize(scale) / (2 * pi);
    setDirty();
}

void TransformState::moveLatLng(const LatLng& latLng, const ScreenCoordinate& point) {
    const TileCoordinate ground = screenCoordinateToTileCoordinate(point, 0);
    const LatLng under = Projection::unproject({ground.x * worldTileSize, ground.y * worldTileSize}, 1);
    const Point<double> centre = Projection::project(getLatLng(), scale);
    const Point<double> target = Projection::project(latLng, scale);
    const Point<double> now = Projection::project(under, scale);
    setLatLngZoom(Projection::unproject({centre.x + target.x - now.x, centre.y + target.y - now.y}, scale),
                  getZoom());
}

double TransformState::getMinZoom() const {
    double constrainedScale = minScale;
    double cx = x;
    double cy = y;
    constrain(constrainedScale, cx, cy);
    return scaleZoom(constrainedScale);
}

void TransformState::setMinZoom(double zoom) {
    minScale = zoomScale(zoom);
}

double TransformState::getMaxZoom() const {
    return scaleZoom(maxScale);
}

void TransformState::setMaxZoom(double zoom) {
    maxScale = zoomScale(zoom);
}

void TransformState::constrain(double& scale_, double& x_, double& y_) const {
    if (constrainMode != ConstrainMode::HeightOnly && constrainMode != ConstrainMode::WidthAndHeight)
        return;
    const bool turned =
        northOrientation == NorthOrientation::Rightwards || northOrientation == NorthOrientation::Leftwards;
    const double vertical = turned ? width : height;
    const double horizontal = turned ? height : width;

    scale_ = std::max(scale_, vertical / worldTileSize);
    const double maxY = (scale_ * worldTileSize - vertical) / 2;
    y_ = std::clamp(y_, -maxY, maxY);
    if (constrainMode == ConstrainMode::WidthAndHeight) {
        // A world narrower than the viewport is held in its middle.
        const double maxX = std::max((scale_ * worldTileSize - horizontal) / 2, 0.0);
        x_ = std::clamp(x_, -maxX, maxX);
    }
}

void TransformState::constrainCameraToBounds(CameraOptions& options, double& zoom) const {
    if (constrainMode != ConstrainMode::Screen || !bounds.valid())
        return;

    const LatLng targetCentre = options.center ? *options.center : getLatLng();
    const double s = zoomScale(zoom);
    const Point<double> target = Projection::project(targetCentre, s);

    Point<double> offset{0, 0};
    if (options.anchor) {
        const auto latLngUnder = [&](const TransformState& state) {
            const ScreenCoordinate flipped{options.anchor->x, state.height - options.anchor->y};
            const TileCoordinate ground = state.screenCoordinateToTileCoordinate(flipped, 0);
            return Projection::unproject({ground.x * worldTileSize, ground.y * worldTileSize}, 1);
        };
        TransformState zoomed = *this;
        zoomed.setLatLngZoom(getLatLng(), zoom);
        const Point<double> now = Projection::project(latLngUnder(*this), s);
        const Point<double> after = Projection::project(latLngUnder(zoomed), s);
        offset = {now.x - after.x, now.y - after.y};
    }

    const Point<double> northwest = Projection::project(bounds.northwest(), s);
    const Point<double> southeast = Projection::project(bounds.southeast(), s);
    const double left = northwest.x, top = northwest.y, right = southeast.x, bottom = southeast.y;
    const double hw = width / 2.0;
    const double hh = height / 2.0;

    double cx, cy, rx, ry;
    if (width > right - left) {
        cx = (left + right) / 2;
        rx = width / (right - left);
    } else {
        rx = 0;
        if (target.x + offset.x + hw > right)
            cx = right - hw;
        else if (target.x + offset.x - hw < left)
            cx = left + hw;
        else
            cx = target.x;
    }
    if (bottom - top < height) {
        cy = (top + bottom) / 2;
        ry = height / (bottom - top);
    } else {
        ry = 0;
        if (target.y + offset.y + hh > bottom)
            cy = bottom - hh;
        else if (target.y + offset.y - hh < top)
            cy = top + hh;
        else
            cy = target.y;
    }

    const double k = std::max(rx, ry);
    if (k > 1.000001) {
        zoom += scaleZoom(k);
        if (rx >= ry)
            cy = target.y;
        else
            cx = target.x;
        if (cx * k - hw <= left * k)
            cx = (left * k + hw) / k;
        else if (cx * k + hw >= right * k)
            cx = (right * k - hw) / k;
        if (cy * k - hh <= top * k)
            cy = (top * k + hh) / k;
        else if (cy * k + hh >= bottom * k)
            cy = (bottom * k - hh) / k;
    }

    if (cx == target.x && cy == target.y)
        return;
    options.anchor.reset();
    options.center = Projection::unproject({cx, cy}, s);
}

bool TransformState::constrainScreenScale(double& scale_, LatLng& center) const {
    if (constrainMode != ConstrainMode::Screen)
        return false;
    double zoom = scaleZoom(scale_);
    CameraOptions options;
    constrainCameraToBounds(options, zoom);
    scale_ = zoomScale(zoom);
    if (!options.center)
        return false;
    center = *options.center;
    return true;
}

ScreenCoordinate TransformState::latLngToScreenCoordinate(const LatLng& latLng) const {
    if (width == 0 || height == 0)
        return {};
    updateMatricesIfNeeded();
    const double latitude = std::clamp(latLng.latitude(), -util::LATITUDE_MAX, util::LATITUDE_MAX);
    const vec4 world{(latLng.longitude() + 180) * Bc / worldTileSize,
                     (180 - std::log(std::tan(pi / 4 + latitude * pi / 360)) * 180 / pi) * Bc / worldTileSize,
                     0, 1};
    vec4 screen;
    matrix::transformMat4(screen, world, coordPointMatrix);
    return {screen[0] / screen[3], height - screen[1] / screen[3]};
}

TileCoordinate TransformState::screenCoordinateToTileCoordinate(const ScreenCoordinate& point,
                                                                uint8_t zoom) const {
    if (width == 0 || height == 0)
        return {0, 0, double(zoom)};
    updateMatricesIfNeeded();
    const double flippedY = height - point.y;
    vec4 p0{point.x, flippedY, 0, 1};
    vec4 p1{point.x, flippedY, 1, 1};
    matrix::transformMat4(p0, p0, inverseCoordPointMatrix);
    matrix::transformMat4(p1, p1, inverseCoordPointMatrix);
    for (int i = 0; i < 3; ++i) {
        p0[i] /= p0[3];
        p1[i] /= p1[3];
    }
    const double z0 = p0[2];
    const double z1 = p1[2];
    const double t = z0 == z1 ? 0 : -z0 / (z1 - z0);
    const double tiles = std::ldexp(1.0, zoom);
    return {((1 - t) * p0[0] + t * p1[0]) / scale * tiles, ((1 - t) * p0[1] + t * p1[1]) / scale * tiles,
            double(zoom)};
}

mat4 TransformState::matrixFor(const UnwrappedTileID& tileID) const {
    const uint8_t z = tileID.canonical.z;
    const double tileScale = Projection::worldSize(scale) / std::ldexp(1.0, z);
    mat4 m;
    matrix::identity(m);
    matrix::translate(m, m, double(tileID.absoluteX()) * tileScale, tileID.canonical.y * tileScale, 0);
    matrix::scale(m, m, tileScale / 8192, tileScale / 8192, 1);
    return m;
}

void TransformState::getProjMatrix(mat4& matrix, uint16_t nearZ, bool aligned) const {
    if (width == 0 || height == 0)
        return;
    const double w = width;
    const double h = height;

    const double cameraToCenterDistance = static_cast<float>(h / 2 / std::tan(fieldOfView / 2));
    const double insetOffset = (edgeInsets.top() - edgeInsets.bottom()) / 2;
    const double farZ =
        cameraToCenterDistance / (1 - std::tan(pitch) * (h / 2 + insetOffset) / (1.5 * h)) * 1.01;

    if (minScale <= scale && scale <= maxScale) {
        camera.setOrientation(pitch, angle);
        const double worldSize = Projection::worldSize(scale);
        const vec3 forward = camera.forward();
        camera.setPosition({(worldSize / 2 - x + forward[0] * cameraToCenterDistance) / worldSize,
                            (worldSize / 2 - y + forward[1] * cameraToCenterDistance) / worldSize,
                            (forward[2] * cameraToCenterDistance) / worldSize});
    }
    const mat4 worldToCamera = camera.getWorldToCamera(scale, viewportMode == ViewportMode::FlippedY);

    const double f = 1 / std::tan(static_cast<float>(fieldOfView) / 2.0);
    const double n = nearZ;
    mat4 projection{};
    projection[0] = f / (w / h);
    projection[5] = f;
    projection[10] = (farZ + n) / (n - farZ);
    projection[11] = -1;
    projection[14] = 2 * farZ * n / (n - farZ);
    if (!axonometric) {
        projection[8] = (edgeInsets.right() - edgeInsets.left()) / w;
        projection[9] = (edgeInsets.top() - edgeInsets.bottom()) / h;
    }
    switch (northOrientation) {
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

    if (axonometric) {
        const double latitude = std::clamp(getLatLng().latitude(), -util::LATITUDE_MAX, util::LATITUDE_MAX);
        const double zoom = std::clamp(getZoom(), 0.0, 25.5);
        const double pixelsPerMeter =
            1 / (std::cos(latitude * pi / 180) * 2 * pi * util::EARTH_RADIUS_M / (std::pow(2.0, zoom) * 512));
        matrix[8] = xSkew * pixelsPerMeter;
        matrix[9] = ySkew * pixelsPerMeter;
        matrix[11] = 0;
    }

    if (aligned) {
        const double xShift = x - scale * 256;
        const double yShift = y - scale * 256;
        const double fx = xShift - std::floor(xShift);
        const double fy = yShift - std::floor(yShift);
        // Odd viewport sizes put the centre between pixels.
        const double ox = width % 2 ? 0.5 : 0;
        const double oy = height % 2 ? 0.5 : 0;
        double dx = std::cos(angle) * ox + std::sin(angle) * oy - fx;
        double dy = std::sin(angle) * ox + std::cos(angle) * oy - fy;
        if (dx > 0.5)
            dx -= 1;
        if (dy > 0.5)
            dy -= 1;
        matrix::translate(matrix, matrix, dx, dy, 0);
    }
}

mat4 TransformState::coordinatePointMatrix(const mat4& projection) const {
    mat4 m;
    matrix::identity(m);
    matrix::scale(m, m, width / 2.0, -(height / 2.0), 1);
    matrix::translate(m, m, 1, -1, 0);
    matrix::multiply(m, m, projection);
    matrix::scale(m, m, worldTileSize, worldTileSize, 1);
    return m;
}

void TransformState::updateMatricesIfNeeded() const {
    if (!matricesDirty || width == 0 || height == 0)
        return;
    mat4 projection;
    getProjMatrix(projection, 1, false);
    mat4 inverseProjection;
    if (matrix::invert(inverseProjection, projection))
        throw std::runtime_error("failed to invert projectionMatrix");
    const mat4 coordinate = coordinatePointMatrix(projection);
    mat4 inverseCoordinate;
    if (matrix::invert(inverseCoordinate, coordinate))
        throw std::runtime_error("failed to invert coordinatePointMatrix");
    projectionMatrix = projection;
    inverseProjectionMatrix = inverseProjection;
    coordPointMatrix = coordinate;
    inverseCoordPointMatrix = inverseCoordinate;
    matricesDirty = false;
}

const mat4& TransformState::getProjectionMatrix() const {
    updateMatricesIfNeeded();
    return projectionMatrix;
}

const mat4& TransformState::getInverseProjectionMatrix() const {
    updateMatricesIfNeeded();
    return inverseProjectionMatrix;
}

const mat4& TransformState::getCoordinatePointMatrix() const {
    updateMatricesIfNeeded();
    return coordPointMatrix;
}

const mat4& TransformState::getInverseCoordinatePointMatrix() const {
    updateMatricesIfNeeded();
    return inverseCoordPointMatrix;
}

float TransformState::maxPitchScaleFactor() const {
    if (width == 0 || height == 0)
        return 0;
    const TileCoordinate corner = screenCoordinateToTileCoordinate({0, double(height)}, 0);
    const LatLng latLng = Projection::unproject({corner.x * worldTileSize, corner.y * worldTileSize}, 1);
    const Point<double> world = Projection::project(latLng, scale);
    vec4 p{world.x / worldTileSize, world.y / worldTileSize, 0, 1};
    matrix::transformMat4(p, p, coordPointMatrix);
    const double cameraToCenterDistance = height / 2.0 / std::tan(fieldOfView / 2);
    return static_cast<float>(p[3] / cameraToCenterDistance);
}

} // namespace vlr
