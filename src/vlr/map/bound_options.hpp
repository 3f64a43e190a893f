#pragma once

#include <vlr/util/geo.hpp>

#include <optional>

namespace vlr {

// The limits of a map's camera; pitches in degrees.
struct BoundOptions {
    std::optional<LatLngBounds> bounds;
    std::optional<double> maxZoom;
    std::optional<double> minZoom;
    std::optional<double> maxPitch;
    std::optional<double> minPitch;
};

} // namespace vlr
