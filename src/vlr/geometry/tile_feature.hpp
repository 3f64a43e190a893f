/*
 * Holds a feature as it stands in one tile: a geometry that is one of several shapes or a nested
 * group of them, with its properties and identifier. Group and geometry contain each other, which
 * the order of the declarations makes possible.
 */
#pragma once

#include <vlr/geometry/shared_properties.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <variant>
#include <vector>

namespace vlr {

class TileGeometry;

// A type of its own, since an alias could not name itself through the variant. The vector may be
// declared while TileGeometry is still incomplete.
struct TileGeometryGroup : std::vector<TileGeometry> {
    using std::vector<TileGeometry>::vector;
};

using TileGeometryBase =
    std::variant<EmptyGeometry, Point<std::int16_t>, LineString<std::int16_t>, Polygon<std::int16_t>,
                 MultiPoint<std::int16_t>, MultiLineString<std::int16_t>, MultiPolygon<std::int16_t>,
                 TileGeometryGroup>;

// Geometry cut into one tile: coordinates of a tile of extent 8192, those in
// the tile buffer anywhere in the 16-bit range.
class TileGeometry : public TileGeometryBase {
public:
    using TileGeometryBase::TileGeometryBase;
    using TileGeometryBase::operator=;

    TileGeometry() = default;

    template <class T> bool is() const { return std::holds_alternative<T>(*this); }
    // Throws std::bad_variant_access when another type is held; getIf gives null instead.
    template <class T> const T& get() const { return std::get<T>(*this); }
    template <class T> const T* getIf() const { return std::get_if<T>(this); }

    // The casts pick the variant's own comparison; without them this operator would call itself
    // without end.
    friend bool operator==(const TileGeometry& a, const TileGeometry& b) {
        return static_cast<const TileGeometryBase&>(a) == static_cast<const TileGeometryBase&>(b);
    }
};

struct TileFeature {
    TileGeometry geometry;
    SharedProperties properties;
    FeatureIdentifier id;

    friend bool operator==(const TileFeature&, const TileFeature&) = default;
};

using TileFeatures = std::vector<TileFeature>;

} // namespace vlr
