#pragma once

#include <vlr/map/camera.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/util/camera.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/screen_coordinate.hpp>
#include <vlr/util/size.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <optional>

namespace vlr {

// Fractional tile x and y at a zoom.
struct TileCoordinate {
    double x = 0;
    double y = 0;
    double zoom = 0;
};

// The settable fields of a transform state; only those present apply.
struct TransformStateProperties {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> angle;
    std::optional<double> scale;
    std::optional<double> pitch;
    std::optional<double> xSkew;
    std::optional<double> ySkew;
    std::optional<bool> axonometric;
    std::optional<bool> panning;
    std::optional<bool> scaling;
    std::optional<bool> rotating;
    std::optional<EdgeInsets> edgeInsets;
    std::optional<Size> size;
    std::optional<ConstrainMode> constrainMode;
    std::optional<NorthOrientation> northOrientation;
    std::optional<ViewportMode> viewportMode;
};

// The camera and projection state of one map. A value type: the map's
// thread owns the transform's instance, the render thread works on copies,
// which carry the cached matrices with them.
//
// Screen points given to and returned by the projections run with y upwards.
class TransformState {
public:
    explicit TransformState(ConstrainMode = ConstrainMode::None, ViewportMode = ViewportMode::Default);

    void setProperties(const TransformStateProperties& properties);

    // Viewport.
    Size getSize() const { return {width, height}; }
    void setSize(const Size& size);
    ConstrainMode getConstrainMode() const { return constrainMode; }
    void setConstrainMode(ConstrainMode mode);
    ViewportMode getViewportMode() const { return viewportMode; }
    void setViewportMode(ViewportMode mode);
    NorthOrientation getNorthOrientation() const { return northOrientation; }
    void setNorthOrientation(NorthOrientation orientation);
    const EdgeInsets& getEdgeInsets() const { return edgeInsets; }
    void setEdgeInsets(const EdgeInsets& insets);

    // Centre in world pixels from the world's middle: x = -longitude * Bc,
    // y = the Mercator northing of the latitude * Cc.
    double getX() const { return x; }
    double getY() const { return y; }
    LatLng getLatLng(bool wrap = false) const;
    void setLatLngZoom(const LatLng& latLng, double zoom);
    // Moves the centre so that latLng comes under the screen point.
    void moveLatLng(const LatLng& latLng, const ScreenCoordinate& point);

    // Scale and zoom.
    double getScale() const { return scale; }
    double getZoom() const;
    void setScalePoint(const Point<double>& point, double scale);
    // The smallest zoom the constraint mode allows in this viewport.
    double getMinZoom() const;
    void setMinZoom(double zoom);
    double getMaxZoom() const;
    void setMaxZoom(double zoom);

    // Orientation, in radians.
    double getBearing() const { return -angle; }
    void setBearing(double bearing);
    double getPitch() const { return pitch; }
    void setPitch(double pitch);
    double getMinPitch() const { return minPitch; }
    void setMinPitch(double value) { minPitch = value; }
    double getMaxPitch() const { return maxPitch; }
    void setMaxPitch(double value) { maxPitch = value; }
    double getFieldOfView() const { return fieldOfView; }
    void setFieldOfView(double fov);

    // Parallel projection.
    bool getAxonometric() const { return axonometric; }
    void setAxonometric(bool value);
    double getXSkew() const { return xSkew; }
    void setXSkew(double skew);
    double getYSkew() const { return ySkew; }
    void setYSkew(double skew);

    // Bounds the centre is held in when they are valid.
    const LatLngBounds& getLatLngBounds() const { return bounds; }
    void setLatLngBounds(const LatLngBounds& value);

    // What the current camera change does; these enter no projection.
    bool isRotating() const { return rotating; }
    void setRotatingInProgress(bool value) { rotating = value; }
    bool isScaling() const { return scaling; }
    void setScalingInProgress(bool value) { scaling = value; }
    bool isPanning() const { return panning; }
    void setPanningInProgress(bool value) { panning = value; }
    bool isGestureInProgress() const { return gestureInProgress; }
    void setGestureInProgress(bool value) { gestureInProgress = value; }

    // Holds the scale and centre on the world in constrain modes 1 and 2.
    void constrain(double& scale, double& x, double& y) const;
    // Screen constrain mode: the centre and zoom that keep the bounds on screen.
    bool constrainScreenScale(double& scale, LatLng& center) const;
    void constrainCameraToBounds(CameraOptions& options, double& zoom) const;

    // Projection. Without a size every projection answers zero.
    ScreenCoordinate latLngToScreenCoordinate(const LatLng& latLng) const;
    TileCoordinate screenCoordinateToTileCoordinate(const ScreenCoordinate& point, uint8_t zoom) const;
    // Tile units (8192 a side) of the tile to world pixels.
    mat4 matrixFor(const UnwrappedTileID& tileID) const;
    void getProjMatrix(mat4& matrix, uint16_t nearZ = 1, bool aligned = false) const;
    float maxPitchScaleFactor() const;

    // Recomputes the matrices when a change made them stale. Throws
    // std::runtime_error when one cannot be inverted.
    void updateMatricesIfNeeded() const;
    const mat4& getProjectionMatrix() const;
    const mat4& getInverseProjectionMatrix() const;
    const mat4& getCoordinatePointMatrix() const;
    const mat4& getInverseCoordinatePointMatrix() const;

private:
    mat4 coordinatePointMatrix(const mat4& projection) const;
    void setDirty() { matricesDirty = true; }

    LatLngBounds bounds;
    double minScale = 1.0;
    double maxScale = 4194304.0;
    double minPitch = 0;
    double maxPitch = 1.0471975511965976;
    NorthOrientation northOrientation = NorthOrientation::Upwards;
    uint32_t width = 0;
    uint32_t height = 0;
    ConstrainMode constrainMode;
    ViewportMode viewportMode;
    bool rotating = false;
    bool scaling = false;
    bool panning = false;
    bool gestureInProgress = false;
    double x = 0;
    double y = 0;
    double angle = 0;
    double scale = 1.0;
    double fieldOfView = 0.6435011087932844;
    double pitch = 0;
    double xSkew = 0;
    double ySkew = 1.0;
    bool axonometric = false;
    EdgeInsets edgeInsets;
    // The projection places the free camera; a cache like the matrices.
    mutable util::Camera camera;
    double Bc;
    double Cc;
    mutable bool matricesDirty = true;
    mutable mat4 projectionMatrix{};
    mutable mat4 inverseProjectionMatrix{};
    mutable mat4 coordPointMatrix{};
    mutable mat4 inverseCoordPointMatrix{};
};

} // namespace vlr
