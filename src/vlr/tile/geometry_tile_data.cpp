#include <vlr/tile/geometry_tile_data.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace vlr {

const PropertyMap& GeometryTileFeature::getProperties() const {
    // Never destroyed, so features may be read during static destruction.
    static const PropertyMap* const empty = new PropertyMap();
    return *empty;
}

} // namespace vlr

namespace vlr {

double ringSignedArea(const GeometryCoordinates& ring) {
    double sum = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const GeometryCoordinate& p = ring[i];
        const GeometryCoordinate& previous = ring[j];
        sum += static_cast<double>(previous.x - p.x) * static_cast<double>(p.y + previous.y);
    }
    return sum;
}

std::vector<GeometryCollection> groupRingsIntoPolygons(const GeometryCollection& rings) {
    if (rings.size() < 2) {
        return {rings};
    }
    std::vector<GeometryCollection> polygons;
    GeometryCollection polygon;
    int outerWinding = 0;
    for (const GeometryCoordinates& ring : rings) {
        const double area = ringSignedArea(ring);
        if (area == 0) {
            continue;
        }
        const int winding = area < 0 ? -1 : 1;
        if (outerWinding == 0) {
            outerWinding = winding;
        }
        if (winding == outerWinding && !polygon.empty()) {
            polygons.push_back(std::move(polygon));
            polygon.clear();
        }
        polygon.push_back(ring);
    }
    if (!polygon.empty()) {
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

namespace {

class TileProjection {
public:
    explicit TileProjection(const CanonicalTileID& tile)
        : size_(8192.0 * std::exp2(tile.z))
        , x0_(8192.0 * tile.x)
        , y0_(8192.0 * tile.y) {}

    Point<double> operator()(const GeometryCoordinate& p) const {
        const double lng = (x0_ + p.x) * 360.0 / size_ - 180.0;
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
            return std::move(lines.front());
        }
        return lines;
    }
    case FeatureType::Polygon: {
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
