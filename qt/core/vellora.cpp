#include <QVellora/vellora.hpp>

#include <vlr/storage/network_status.hpp>
#include <vlr/util/geo.hpp>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace QVellora {

namespace {

// fmin and fmax answer the other operand for a NaN, so a NaN ends at the upper bound.
double clamp(double value, double lower, double upper) {
    return std::fmax(lower, std::fmin(upper, value));
}

ProjectedMeters checkProjectedMeters(double northing, double easting) {
    if (std::isnan(northing)) {
        throw std::domain_error("northing must not be NaN");
    }
    if (std::isnan(easting)) {
        throw std::domain_error("easting must not be NaN");
    }
    return {northing, easting};
}

constexpr double latitudeMax = vlr::util::LATITUDE_MAX;
constexpr double earthRadius = vlr::util::EARTH_RADIUS_M;
constexpr double pi = std::numbers::pi;

} // namespace

int supportedRendererType() {
    return 3;
}

NetworkMode networkMode() {
    return vlr::NetworkStatus::get() == vlr::NetworkStatus::Status::Online ? NetworkOnline : NetworkOffline;
}

void setNetworkMode(NetworkMode mode) {
    // Only the low byte counts, as in the status itself. Going online wakes the waiting requests
    // once per transition, never when already online.
    if ((static_cast<unsigned>(mode) & 0xffU) == NetworkOffline) {
        vlr::NetworkStatus::set(vlr::NetworkStatus::Status::Offline);
    } else {
        vlr::NetworkStatus::set(vlr::NetworkStatus::Status::Online);
    }
}

double metersPerPixelAtLatitude(double latitude, double zoom) {
    const double scale = std::pow(2.0, clamp(zoom, 0.0, 25.5));
    const double phi = clamp(latitude, -latitudeMax, latitudeMax);
    return std::cos(phi * pi / 180.0) * 2.0 * pi * earthRadius / (512.0 * scale);
}

ProjectedMeters projectedMetersForCoordinate(const Coordinate& coordinate) {
    const vlr::LatLng latLng(coordinate.first, coordinate.second);
    const double phi = clamp(latLng.latitude(), -latitudeMax, latitudeMax);
    // Just short of the poles, where the logarithm would be infinite.
    const double s = clamp(std::sin(phi * pi / 180.0), -0.999999999999999, 0.999999999999999);
    const double northing = 0.5 * earthRadius * std::log((1.0 + s) / (1.0 - s));
    const double easting = clamp(latLng.longitude(), -180.0, 180.0) * earthRadius * pi / 180.0;
    return checkProjectedMeters(northing, easting);
}

Coordinate coordinateForProjectedMeters(const ProjectedMeters& projectedMeters) {
    const auto [northing, easting] = checkProjectedMeters(projectedMeters.first, projectedMeters.second);
    const double latitude = clamp((2.0 * std::atan(std::exp(northing / earthRadius)) - pi / 2.0) * 180.0 / pi,
                                  -latitudeMax, latitudeMax);
    const double longitude = clamp(easting * 180.0 / pi / earthRadius, -180.0, 180.0);
    const vlr::LatLng latLng(latitude, longitude);
    return {latLng.latitude(), latLng.longitude()};
}

} // namespace QVellora
