#pragma once

namespace vlr {

// A point on the screen in pixels. Engine map operations take y running
// downwards; the transform state's projections take y running upwards.
struct ScreenCoordinate {
    double x = 0;
    double y = 0;

    friend bool operator==(const ScreenCoordinate&, const ScreenCoordinate&) = default;
};

} // namespace vlr
