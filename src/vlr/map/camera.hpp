#pragma once

#include <vlr/util/geo.hpp>
#include <vlr/util/screen_coordinate.hpp>

#include <optional>

namespace vlr {

// A camera change: only the fields that are set apply. Bearing and pitch in
// degrees; the anchor is a screen point with y running downwards.
struct CameraOptions {
    std::optional<LatLng> center;
    std::optional<EdgeInsets> padding;
    std::optional<ScreenCoordinate> anchor;
    std::optional<double> zoom;
    std::optional<double> bearing;
    std::optional<double> pitch;

    friend bool operator==(const CameraOptions&, const CameraOptions&) = default;
};

} // namespace vlr
