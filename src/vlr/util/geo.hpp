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

    double latitude() const { return lat; }
    double longitude() const { return lon; }

    // A copy with the longitude wrapped into [-180, 180).
    LatLng withWrappedLongitude() const { return {lat, lon, true}; }

    friend bool operator==(const LatLng&, const LatLng&) = default;

private:
    double lat;
    double lon;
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

    bool valid() const { return isValid; }

    double south() const { return sw.latitude(); }
    double west() const { return sw.longitude(); }
    double north() const { return ne.latitude(); }
    double east() const { return ne.longitude(); }

    LatLng southwest() const { return sw; }
    LatLng northeast() const { return ne; }
    LatLng northwest() const { return {north(), west()}; }
    LatLng southeast() const { return {south(), east()}; }

    void extend(const LatLng& point);
    LatLng constrain(const LatLng& point) const;

    friend bool operator==(const LatLngBounds&, const LatLngBounds&) = default;

private:
    LatLng sw{-90, -180};
    LatLng ne{90, 180};
    bool isValid = false;
};

// Viewport padding in pixels.
class EdgeInsets {
public:
    // Throws std::domain_error for a NaN side.
    EdgeInsets(double top = 0, double left = 0, double bottom = 0, double right = 0);

    double top() const { return t; }
    double left() const { return l; }
    double bottom() const { return b; }
    double right() const { return r; }

    bool isFlush() const { return t == 0 && l == 0 && b == 0 && r == 0; }

    // The centre of the part of a width x height viewport that the insets leave free.
    ScreenCoordinate getCenter(uint16_t width, uint16_t height) const;

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;

private:
    double t;
    double l;
    double b;
    double r;
};

} // namespace vlr
