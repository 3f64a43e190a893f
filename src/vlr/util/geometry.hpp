#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace vlr {

template <class T> struct Point {
    using coordinate_type = T;

    T x{};
    T y{};

    constexpr Point() = default;
    constexpr Point(T x_, T y_)
        : x(x_)
        , y(y_) {}

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

// Each shape is its own type, although several share a layout, so that a
// Geometry always knows which kind it holds.
template <class T> struct LineString : std::vector<Point<T>> { using std::vector<Point<T>>::vector; };

template <class T> struct LinearRing : std::vector<Point<T>> { using std::vector<Point<T>>::vector; };

template <class T> struct Polygon : std::vector<LinearRing<T>> { using std::vector<LinearRing<T>>::vector; };

template <class T> struct MultiPoint : std::vector<Point<T>> { using std::vector<Point<T>>::vector; };

template <class T> struct MultiLineString : std::vector<LineString<T>> {
    using std::vector<LineString<T>>::vector;
};

template <class T> struct MultiPolygon : std::vector<Polygon<T>> { using std::vector<Polygon<T>>::vector; };

struct EmptyGeometry {
    friend constexpr bool operator==(EmptyGeometry, EmptyGeometry) { return true; }
};

class Geometry;

// GeoJSON's "GeometryCollection". The name GeometryCollection is taken by tile
// geometry below.
struct GeometryGroup : std::vector<Geometry> {
    using std::vector<Geometry>::vector;
};

using GeometryBase =
    std::variant<EmptyGeometry, Point<double>, LineString<double>, Polygon<double>, MultiPoint<double>,
                 MultiLineString<double>, MultiPolygon<double>, GeometryGroup>;

// Geographic geometry: x is the longitude and y the latitude, in degrees.
class Geometry : public GeometryBase {
public:
    using GeometryBase::GeometryBase;
    using GeometryBase::operator=;

    Geometry() = default;

    template <class T> bool is() const { return std::holds_alternative<T>(*this); }
    template <class T> const T& get() const { return std::get<T>(*this); }
    template <class T> T& get() { return std::get<T>(*this); }
    template <class T> const T* getIf() const { return std::get_if<T>(this); }

    friend bool operator==(const Geometry& a, const Geometry& b) {
        return static_cast<const GeometryBase&>(a) == static_cast<const GeometryBase&>(b);
    }
};

// Tile geometry: signed 16-bit coordinates of a tile of extent 8192; points
// in the tile buffer may lie anywhere in the 16-bit range.
using GeometryCoordinate = Point<std::int16_t>;
// One ring or one line.
using GeometryCoordinates = std::vector<GeometryCoordinate>;
// The rings of a polygon feature (outer rings, each followed by its holes),
// the lines of a line feature or the points of a point feature.
using GeometryCollection = std::vector<GeometryCoordinates>;

enum class FeatureType : std::uint8_t {
    Unknown = 0,
    Point = 1,
    LineString = 2,
    Polygon = 3,
};

} // namespace vlr
