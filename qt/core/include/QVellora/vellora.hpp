#pragma once

#include <QVellora/export_core.hpp>
#include <QVellora/types.hpp>

namespace QVellora {

enum NetworkMode {
    NetworkOnline = 0,
    NetworkOffline = 1,
};

// 3: the OpenGL backend, the only one built.
VELLORA_CORE_EXPORT int supportedRendererType();

// Process-wide; any thread. Going offline refuses new network requests; coming back online
// wakes the requests that wait for the network.
VELLORA_CORE_EXPORT NetworkMode networkMode();
VELLORA_CORE_EXPORT void setNetworkMode(NetworkMode mode);

// Spherical Mercator on a sphere of radius 6378137 m, with 512-pixel tiles. Latitudes are
// clamped to the projection's +-85.0511287798066 degrees; NaN clamps to the upper bound.
VELLORA_CORE_EXPORT double metersPerPixelAtLatitude(double latitude, double zoom);
// Throw std::domain_error for a NaN or out-of-range coordinate and for NaN metres.
VELLORA_CORE_EXPORT ProjectedMeters projectedMetersForCoordinate(const Coordinate& coordinate);
VELLORA_CORE_EXPORT Coordinate coordinateForProjectedMeters(const ProjectedMeters& projectedMeters);

} // namespace QVellora
