#include <vlr/util/geo.hpp>

#include <vlr/util/tile_id.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vlr {

LatLng::LatLng(double latitude, double longitude, bool wrap)
    : lat(latitude)
    , lon(longitude) {
    if (std::isnan(lat))
        throw std::domain_error("latitude must not be NaN");
    if (std::isnan(lon))
        throw std::domain_error("longitude must not be NaN");
    if (std::abs(lat) > 90.0)
        throw std::domain_error("latitude must be between -90 and 90");
    if (std::isinf(lon))
        throw std::domain_error("longitude must not be infinite");
    if (wrap && (lon < -util::LONGITUDE_MAX || lon >= util::LONGITUDE_MAX)) {
        if (lon == util::LONGITUDE_MAX) {
            lon = -util::LONGITUDE_MAX;
        } else {
            const double original = lon;
            lon = std::fmod(original + 180.0, 360.0) - 180.0;
            if (original < -util::LONGITUDE_MAX)
                lon += 360.0;
            // -540, -900, ... land on 180, the one value outside the range.
            if (lon >= util::LONGITUDE_MAX)
                lon -= 360.0;
        }
    }
}

namespace {

double tileEdgeLatitude(double row, double n) {
    const double t = std::numbers::pi - 2.0 * std::numbers::pi * row / n;
    const double sinh = (std::exp(t) - std::exp(-t)) / 2.0;
    return std::atan(sinh) * 180.0 / std::numbers::pi;
}

double tileEdgeLongitude(double column, double n) {
    return column / n * 360.0 - 180.0;
}

} // namespace

LatLngBounds::LatLngBounds(const LatLng& southwest, const LatLng& northeast)
    : sw(southwest)
    , ne(northeast)
    , isValid(true) {}

LatLngBounds::LatLngBounds(const CanonicalTileID& tile)
    : isValid(true) {
    const double n = std::ldexp(1.0, tile.z);
    sw = LatLng(tileEdgeLatitude(tile.y + 1.0, n), tileEdgeLongitude(tile.x, n));
    ne = LatLng(tileEdgeLatitude(tile.y, n), tileEdgeLongitude(tile.x + 1.0, n));
}

LatLngBounds LatLngBounds::hull(const LatLng& a, const LatLng& b) {
    return {{std::min(a.latitude(), b.latitude()), std::min(a.longitude(), b.longitude())},
            {std::max(a.latitude(), b.latitude()), std::max(a.longitude(), b.longitude())}};
}

void LatLngBounds::extend(const LatLng& point) {
    sw = LatLng(std::min(south(), point.latitude()), std::min(west(), point.longitude()));
    ne = LatLng(std::max(north(), point.latitude()), std::max(east(), point.longitude()));
}

LatLng LatLngBounds::constrain(const LatLng& point) const {
    if (!isValid)
        return point;
    // Written out rather than std::clamp, which is undefined for inverted bounds.
    return {std::min(std::max(point.latitude(), south()), north()),
            std::min(std::max(point.longitude(), west()), east())};
}

EdgeInsets::EdgeInsets(double top, double left, double bottom, double right)
    : t(top)
    , l(left)
    , b(bottom)
    , r(right) {
    if (std::isnan(t))
        throw std::domain_error("top must not be NaN");
    if (std::isnan(l))
        throw std::domain_error("left must not be NaN");
    if (std::isnan(b))
        throw std::domain_error("bottom must not be NaN");
    if (std::isnan(r))
        throw std::domain_error("right must not be NaN");
}

ScreenCoordinate EdgeInsets::getCenter(uint16_t width, uint16_t height) const {
    return {l + (width - l - r) / 2.0, t + (height - t - b) / 2.0};
}

} // namespace vlr
