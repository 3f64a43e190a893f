#pragma once

#include <vlr/util/geo.hpp>
#include <vlr/util/geometry.hpp>

namespace vlr {

// Web Mercator between coordinates and world pixels of a world scale x 512
// pixels wide, x growing eastwards from -180 and y southwards from the
// northern limit.
class Projection {
public:
    static double worldSize(double scale) { return scale * 512; }

    // Latitudes beyond the Mercator limit are clamped to it.
    static Point<double> project(const LatLng& latLng, double scale);
    static LatLng unproject(const Point<double>& point, double scale, bool wrap = false);
};

} // namespace vlr
