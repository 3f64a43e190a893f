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
    Size getSize() const { return {width_, height_}; }
    void setSize(const Size& size);
    ConstrainMode getConstrainMode() const { return constrainMode_; }
    void setConstrainMode(ConstrainMode mode);
    ViewportMode getViewportMode() const { return viewportMode_; }
    void setViewportMode(ViewportMode mode);
    NorthOrientation getNorthOrientation() const { return northOrientation_; }
    void setNorthOrientation(NorthOrientation orientation);
    const EdgeInsets& getEdgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(const EdgeInsets& insets);

    // Centre in world pixels from the world's middle: x = -longitude * Bc,
    // y = the Mercator northing of the latitude * Cc.
    double getX() const { return x_; }
    double getY() const { return y_; }
    LatLng getLatLng(bool wrap = false) const;
    void setLatLngZoom(const LatLng& latLng, double zoom);
    // Moves the centre so that latLng comes under the screen point.
    void moveLatLng(const LatLng& latLng, const ScreenCoordinate& point);

    // Scale and zoom.
    double getScale() const { return scale_; }
    double getZoom() const;
    void setScalePoint(const Point<double>& point, double scale);
    // The smallest zoom the constraint mode allows in this viewport.
    double getMinZoom() const;
    void setMinZoom(double zoom);
    double getMaxZoom() const;
    void setMaxZoom(double zoom);

    // Orientation, in radians.
    double getBearing() const { return -angle_; }
    void setBearing(double bearing);
    double getPitch() const { return pitch_; }
    void setPitch(double pitch);
    double getMinPitch() const { return minPitch_; }
    void setMinPitch(double value) { minPitch_ = value; }
    double getMaxPitch() const { return maxPitch_; }
    void setMaxPitch(double value) { maxPitch_ = value; }
    double getFieldOfView() const { return fieldOfView_; }
    void setFieldOfView(double fov);

    // Parallel projection.
    bool getAxonometric() const { return axonometric_; }
    void setAxonometric(bool value);
    double getXSkew() const { return xSkew_; }
    void setXSkew(double skew);
    double getYSkew() const { return ySkew_; }
    void setYSkew(double skew);

    // Bounds the centre is held in when they are valid.
    const LatLngBounds& getLatLngBounds() const { return bounds_; }
    void setLatLngBounds(const LatLngBounds& value);

    // What the current camera change does; these enter no projection.
    bool isRotating() const { return rotating_; }
    void setRotatingInProgress(bool value) { rotating_ = value; }
    bool isScaling() const { return scaling_; }
    void setScalingInProgress(bool value) { scaling_ = value; }
    bool isPanning() const { return panning_; }
    void setPanningInProgress(bool value) { panning_ = value; }
    bool isGestureInProgress() const { return gestureInProgress_; }
    void setGestureInProgress(bool value) { gestureInProgress_ = value; }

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
    void setDirty() { matricesDirty_ = true; }

    LatLngBounds bounds_;
    double minScale_ = 1.0;
    double maxScale_ = 4194304.0;
    double minPitch_ = 0;
    double maxPitch_ = 1.0471975511965976;
    NorthOrientation northOrientation_ = NorthOrientation::Upwards;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    ConstrainMode constrainMode_;
    ViewportMode viewportMode_;
    bool rotating_ = false;
    bool scaling_ = false;
    bool panning_ = false;
    bool gestureInProgress_ = false;
    double x_ = 0;
    double y_ = 0;
    double angle_ = 0;
    double scale_ = 1.0;
    double fieldOfView_ = 0.6435011087932844;
    double pitch_ = 0;
    double xSkew_ = 0;
    double ySkew_ = 1.0;
    bool axonometric_ = false;
    EdgeInsets edgeInsets_;
    // The projection places the free camera; a cache like the matrices.
    mutable util::Camera camera_;
    double Bc_;
    double Cc_;
    mutable bool matricesDirty_ = true;
    mutable mat4 projectionMatrix_{};
    mutable mat4 inverseProjectionMatrix_{};
    mutable mat4 coordPointMatrix_{};
    mutable mat4 inverseCoordPointMatrix_{};
};

} // namespace vlr
