#pragma once

#include <vlr/util/screen_coordinate.hpp>

#include <cstdint>

namespace vlr {

class CanonicalTileID;

namespace util {

// Latitude of the top edge of tile row 0, atan(sinh(pi)) in degrees.
constexpr double LATITUDE_MAX = 85.0511287798066;
constexpr double LONGITUDE_MAX = 180;
constexpr double EARTH_RADIUS_M = 6378137;

} // namespace util

// A validated geographic coordinate in degrees, north and east positive.
// Without wrapping the longitude may lie on a neighbouring world copy.
class LatLng {
public:
    // Throws std::domain_error for NaN, infinite or out-of-range values.
    LatLng(double latitude = 0, double longitude = 0, bool wrap = false);

    double latitude() const { return lat_; }
    double longitude() const { return lon_; }

    // A copy with the longitude wrapped into [-180, 180).
    LatLng withWrappedLongitude() const { return {lat_, lon_, true}; }

    friend bool operator==(const LatLng&, const LatLng&) = default;

private:
    double lat_;
    double lon_;
};

// A geographic rectangle. A default value spans the world, is not valid and
// constrains nothing; values built from coordinates or tiles are valid.
class LatLngBounds {
public:
    LatLngBounds() = default;
    // Takes the corners as given, so the result may be inverted.
    LatLngBounds(const LatLng& southwest, const LatLng& northeast);
    explicit LatLngBounds(const CanonicalTileID& tile);

    // The smallest bounds holding both points.
    static LatLngBounds hull(const LatLng& a, const LatLng& b);

    bool valid() const { return isValid_; }

    double south() const { return sw_.latitude(); }
    double west() const { return sw_.longitude(); }
    double north() const { return ne_.latitude(); }
    double east() const { return ne_.longitude(); }

    LatLng southwest() const { return sw_; }
    LatLng northeast() const { return ne_; }
    LatLng northwest() const { return {north(), west()}; }
    LatLng southeast() const { return {south(), east()}; }

    void extend(const LatLng& point);
    LatLng constrain(const LatLng& point) const;

    friend bool operator==(const LatLngBounds&, const LatLngBounds&) = default;

private:
    LatLng sw_{-90, -180};
    LatLng ne_{90, 180};
    bool isValid_ = false;
};

// Viewport padding in pixels.
class EdgeInsets {
public:
    // Throws std::domain_error for a NaN side.
    EdgeInsets(double top = 0, double left = 0, double bottom = 0, double right = 0);

    double top() const { return t_; }
    double left() const { return l_; }
    double bottom() const { return b_; }
    double right() const { return r_; }

    bool isFlush() const { return t_ == 0 && l_ == 0 && b_ == 0 && r_ == 0; }

    // The centre of the part of a width x height viewport that the insets leave free.
    ScreenCoordinate getCenter(uint16_t width, uint16_t height) const;

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;

private:
    double t_;
    double l_;
    double b_;
    double r_;
};

} // namespace vlr
