#pragma once

#include <vlr/util/chrono.hpp>

namespace vlr {

// The zooms of past frames that cross-fading reads: the last zoom, its floor, the last integer zoom
// crossed and when it was crossed.
struct ZoomHistory {
    float lastZoom = 0.0f;
    float lastFloorZoom = 0.0f;
    float lastIntegerZoom = 0.0f;
    TimePoint lastIntegerZoomTime{};
    bool first = true;
};

} // namespace vlr
