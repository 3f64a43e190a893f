#pragma once

#include <vlr/map/mode.hpp>
#include <vlr/util/size.hpp>

#include <memory>

namespace vlr {

// How an engine map is made: its render mode, camera constraint, viewport and pixel ratio.
// A value type; a copy shares nothing with its original.
class MapOptions {
public:
    MapOptions();
    ~MapOptions();
    MapOptions(const MapOptions& other);
    MapOptions& operator=(const MapOptions& other);
    MapOptions(MapOptions&& other) noexcept;
    MapOptions& operator=(MapOptions&& other) noexcept;

    MapOptions& withMapMode(MapMode mode);
    MapMode mapMode() const;
    MapOptions& withConstrainMode(ConstrainMode mode);
    ConstrainMode constrainMode() const;
    MapOptions& withViewportMode(ViewportMode mode);
    ViewportMode viewportMode() const;
    MapOptions& withNorthOrientation(NorthOrientation orientation);
    NorthOrientation northOrientation() const;
    // Labels of different sources collide with each other.
    MapOptions& withCrossSourceCollisions(bool enabled);
    bool crossSourceCollisions() const;
    // In logical pixels.
    MapOptions& withSize(Size size);
    Size size() const;
    // Device pixels per logical pixel.
    MapOptions& withPixelRatio(float ratio);
    float pixelRatio() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
