#pragma once

#include <array>

namespace vlr {
class TransformState;
} // namespace vlr

namespace vlr::style {

// The camera a custom layer's host draws a frame with.
struct CustomLayerFrameParameters {
    double width = 0;
    double height = 0;
    double latitude = 0;
    double longitude = 0;
    double zoom = 0;
    double bearing = 0;
    double pitch = 0;
    double fieldOfView = 0;
    std::array<double, 16> projectionMatrix{};
};

// The frame's camera from its transform state: the zoom snapped to a whole number within 1e-9,
// the bearing in degrees counter to the state's rotation.
CustomLayerFrameParameters customLayerFrameParameters(const TransformState& state);

// What an application implements to draw into the map with its own GL calls. Created on the
// map's thread; every call comes from the render thread.
class CustomLayerHost {
public:
    virtual ~CustomLayerHost() = default;
    virtual void initialize() = 0;
    virtual void render(const CustomLayerFrameParameters& parameters) = 0;
    // The GL context is gone: release nothing that lived in it.
    virtual void contextLost() = 0;
    virtual void deinitialize() = 0;
};

} // namespace vlr::style
