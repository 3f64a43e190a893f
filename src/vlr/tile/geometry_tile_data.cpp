/*
 * Turns tile features into standalone features in longitude and latitude. The geometry is
 * projected point by point from tile units, rebuilt according to the feature's type, and reduced
 * to the single form when it has just one part. Properties and id are then taken over beside it.
 */
#include <vlr/tile/geometry_tile_data.hpp>

#include <vlr/geometry/polygon_rings.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace vlr {

// The fallback for a feature class that does not supply properties; the shared map must stay
// empty.
const PropertyMap& GeometryTileFeature::getProperties() const {
    // Never destroyed, so features may be read during static destruction.
    static const PropertyMap* const empty = new PropertyMap();
    return *empty;
}

namespace {

// Inverse Web Mercator for one tile, with 8192 units along a tile's side. Positions are first made
// relative to the whole world, which is 8192 times 2^z units wide. At level 1, the left edge of
// the tile with x 1 is unit 8192 of 16384, giving longitude 0.
class TileProjection {
public:
    // Kept in doubles because the products outgrow 32 bits at high levels: 8192 times 2^19 is
    // already 2^32.
    explicit TileProjection(const CanonicalTileID& tile)
        : size_(8192.0 * std::exp2(tile.z))
        , x0_(8192.0 * tile.x)
        , y0_(8192.0 * tile.y) {}

    Point<double> operator()(const GeometryCoordinate& p) const {
        const double lng = (x0_ + p.x) * 360.0 / size_ - 180.0;
        // Rows grow southward, hence the subtraction from 180. In the level 0 tile, y 4096 gives
        // exp(0) = 1, whose arctangent is a quarter of pi, so the latitude is 90 - 90 = 0; y 0
        // gives about 85.05.
        const double lat =
            360.0 / std::numbers::pi *
                std::atan(std::exp((180.0 - (y0_ + p.y) * 360.0 / size_) * std::numbers::pi / 180.0)) -
            90.0;
        return {lng, lat};
    }

    template <class Points> Points points(const GeometryCoordinates& coordinates) const {
        Points result;
        result.reserve(coordinates.size());
        for (const GeometryCoordinate& p : coordinates) {
            result.push_back((*this)(p));
        }
        return result;
    }

    Polygon<double> polygon(const GeometryCollection& rings) const {
        Polygon<double> result;
        result.reserve(rings.size());
        for (const GeometryCoordinates& ring : rings) {
            result.push_back(points<LinearRing<double>>(ring));
        }
        return result;
    }

private:
    double size_;
    double x0_;
    double y0_;
};

} // namespace

Geometry tileGeometryToLatLngGeometry(const GeometryTileFeature& feature, const CanonicalTileID& tile) {
    const GeometryCollection& geometries = feature.getGeometries();
    const TileProjection project(tile);

    switch (feature.getType()) {
    case FeatureType::Unknown:
        break;
    case FeatureType::Point: {
        // Vector tiles give each point of a multi-point its own list, other
        // tile data keep them in one: gather every list so no point is lost.
        MultiPoint<double> points;
        for (const GeometryCoordinates& list : geometries) {
            for (const GeometryCoordinate& p : list) {
                points.push_back(project(p));
            }
        }
        // No points at all give an empty multi-point, not the NaN point below.
        if (points.size() == 1) {
            return points.front();
        }
        return points;
    }
    case FeatureType::LineString: {
        MultiLineString<double> lines;
        lines.reserve(geometries.size());
        for (const GeometryCoordinates& line : geometries) {
            lines.push_back(project.points<LineString<double>>(line));
        }
        if (lines.size() == 1) {
            // The move is spelled out because an element of a local vector is not moved implicitly
            // on return.
            return std::move(lines.front());
        }
        return lines;
    }
    case FeatureType::Polygon: {
        // The tile keeps the rings in one flat list, so they must be grouped before each group can
        // become a polygon with its own holes.
        const std::vector<GeometryCollection> groups = groupRingsIntoPolygons(geometries);
        MultiPolygon<double> polygons;
        polygons.reserve(groups.size());
        for (const GeometryCollection& group : groups) {
            polygons.push_back(project.polygon(group));
        }
        if (polygons.size() == 1) {
            return std::move(polygons.front());
        }
        return polygons;
    }
    }
    // An unknown type has no position; NaN marks that, where 0, 0 would be a real place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return Point<double>(nan, nan);
}

Feature tileFeatureToFeature(const GeometryTileFeature& feature, const CanonicalTileID& tile) {
    Feature result;
    result.geometry = tileGeometryToLatLngGeometry(feature, tile);
    result.properties = feature.getProperties();
    result.id = feature.getID();
    return result;
}

} // namespace vlr
