/*
 * Converts between degrees and world pixels; the two directions are inverses for latitudes within
 * the limit.
 */
#include <vlr/util/projection.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlr {

Point<double> Projection::project(const LatLng& latLng, double scale) {
    constexpr double pi = std::numbers::pi;
    const double pixelsPerDegree = worldSize(scale) / 360;
    // The tangent below diverges towards the north pole and reaches zero at the south pole, so its
    // logarithm needs the clamp.
    const double latitude = std::clamp(latLng.latitude(), -util::LATITUDE_MAX, util::LATITUDE_MAX);
    return {(latLng.longitude() + 180) * pixelsPerDegree,
            (180 - std::log(std::tan(pi / 4 + latitude * pi / 360)) * 180 / pi) * pixelsPerDegree};
}

LatLng Projection::unproject(const Point<double>& point, double scale, bool wrap) {
    constexpr double pi = std::numbers::pi;
    const double size = worldSize(scale);
    // At scale 1, y = 256 gives exp(0) = 1, hence latitude 0.
    const double latitude = std::atan(std::exp((180 - point.y * 360 / size) * pi / 180)) * 360 / pi - 90;
    return {latitude, point.x * 360 / size - 180, wrap};
}

} // namespace vlr
