/*
 * Validates coordinates, derives bounds from tiles or points, and finds the centre left by edge
 * insets. Invalid numbers are refused in the constructors with std::domain_error.
 */
#include <vlr/util/geo.hpp>

#include <vlr/util/tile_id.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vlr {

LatLng::LatLng(double latitude, double longitude, bool wrap)
    : lat_(latitude)
    , lon_(longitude) {
    // NaN needs its own test, since the range comparison below is false for it.
    if (std::isnan(lat_)) {
        throw std::domain_error("latitude must not be NaN");
    }
    if (std::isnan(lon_)) {
        throw std::domain_error("longitude must not be NaN");
    }
    if (std::abs(lat_) > 90.0) {
        throw std::domain_error("latitude must be between -90 and 90");
    }
    if (std::isinf(lon_)) {
        throw std::domain_error("longitude must not be infinite");
    }
    // Wrapping brings the longitude into -180 up to but not including 180.
    if (wrap && (lon_ < -util::LONGITUDE_MAX || lon_ >= util::LONGITUDE_MAX)) {
        if (lon_ == util::LONGITUDE_MAX) {
            lon_ = -util::LONGITUDE_MAX;
        } else {
            const double original = lon_;
            // 190 becomes fmod(370, 360) - 180 = -170. fmod keeps the sign of its first operand,
            // so -190 stays -190 and needs the extra turn below to reach 170.
            lon_ = std::fmod(original + 180.0, 360.0) - 180.0;
            if (original < -util::LONGITUDE_MAX) {
                lon_ += 360.0;
            }
            // -540, -900, ... land on 180, the one value outside the range.
            if (lon_ >= util::LONGITUDE_MAX) {
                lon_ -= 360.0;
            }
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
    : sw_(southwest)
    , ne_(northeast)
    , isValid_(true) {}

LatLngBounds::LatLngBounds(const CanonicalTileID& tile)
    : isValid_(true) {
    // A zoom level has 2^z tiles along each side.
    const double n = std::ldexp(1.0, tile.z);
    // Rows count southwards, so the southern edge belongs to y + 1. Tile 0/0 at zoom 1 spans
    // latitude 0 to about 85.05 and longitude -180 to 0.
    sw_ = LatLng(tileEdgeLatitude(tile.y + 1.0, n), tileEdgeLongitude(tile.x, n));
    ne_ = LatLng(tileEdgeLatitude(tile.y, n), tileEdgeLongitude(tile.x + 1.0, n));
}

// The points may be any two opposite corners, in either order.
LatLngBounds LatLngBounds::hull(const LatLng& a, const LatLng& b) {
    return {{std::min(a.latitude(), b.latitude()), std::min(a.longitude(), b.longitude())},
            {std::max(a.latitude(), b.latitude()), std::max(a.longitude(), b.longitude())}};
}

void LatLngBounds::extend(const LatLng& point) {
    sw_ = LatLng(std::min(south(), point.latitude()), std::min(west(), point.longitude()));
    ne_ = LatLng(std::max(north(), point.latitude()), std::max(east(), point.longitude()));
}

// Bounds that are not valid restrict nothing. If they are inverted, the north and east limits win
// because they are applied last.
LatLng LatLngBounds::constrain(const LatLng& point) const {
    if (!isValid_) {
        return point;
    }
    // Written out rather than std::clamp, which is undefined for inverted bounds.
    return {std::min(std::max(point.latitude(), south()), north()),
            std::min(std::max(point.longitude(), west()), east())};
}

// Only NaN is refused; negative insets are accepted.
EdgeInsets::EdgeInsets(double top, double left, double bottom, double right)
    : t_(top)
    , l_(left)
    , b_(bottom)
    , r_(right) {
    if (std::isnan(t_)) {
        throw std::domain_error("top must not be NaN");
    }
    if (std::isnan(l_)) {
        throw std::domain_error("left must not be NaN");
    }
    if (std::isnan(b_)) {
        throw std::domain_error("bottom must not be NaN");
    }
    if (std::isnan(r_)) {
        throw std::domain_error("right must not be NaN");
    }
}

ScreenCoordinate EdgeInsets::getCenter(uint16_t width, uint16_t height) const {
    // The centre of the area inside the insets: a width of 100 with 20 on the left gives 20 + 80 /
    // 2 = 60.
    return {l_ + (width - l_ - r_) / 2.0, t_ + (height - t_ - b_) / 2.0};
}

} // namespace vlr
