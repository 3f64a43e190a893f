/*
 * Builds the features of one tile from projected ones. buildTile() makes one TileBuilder for the
 * tile and picks a geometry function by feature kind; these use the builder to drop unimportant
 * vertices, move the rest into tile coordinates and wind rings. Geometry with a single member is
 * returned as the plain type instead of the multi type, and polygons that come out empty are left
 * out of the tile. Nothing is clipped here, so vertices beyond the tile's edges are transformed
 * like the others.
 */
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/tiling_steps.hpp>
#include <vlr/geometry/unit_projection.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vlr::tiling {
namespace {

class TileBuilder {
public:
    TileBuilder(std::uint8_t z, std::uint32_t x, std::uint32_t y, std::uint16_t extent, double tolerance)
        : scale_(std::ldexp(1.0, z))
        , x_(x)
        , y_(y)
        , extent_(extent)
        , sqTolerance_(tolerance * tolerance)
        , simplify_(tolerance > 0) {}

    template <class Container> Container points(const Path& path) const {
        Container out;
        out.reserve(path.points.size());
        for (const auto& vertex : path.points) {
            // The comparison is strict: a vertex whose importance equals the squared tolerance
            // goes, while one marked alwaysKept, being infinite, passes at every finite tolerance.
            if (!simplify_ || vertex.importance > sqTolerance_) {
                out.push_back(transform(vertex));
            }
        }
        return out;
    }

    // Skips the importance test: convert leaves the vertices of point features at importance 0, so
    // any simplification would remove them all.
    MultiPoint<std::int16_t> allPoints(const Path& path) const {
        MultiPoint<std::int16_t> out;
        out.reserve(path.points.size());
        for (const auto& vertex : path.points) {
            out.push_back(transform(vertex));
        }
        return out;
    }

    // A ring that simplification leaves with fewer than four points stays: it has no area, and
    // the polygon repair of the tile's reader drops it.
    LinearRing<std::int16_t> ring(const Path& path, bool outer) const {
        auto out = points<LinearRing<std::int16_t>>(path);
        const double area = ringSignedArea(out);
        // The winding is judged on the simplified tile coordinates, as those are what the tile
        // holds. Outer rings get a positive area and holes a negative one; a ring of zero area has
        // no direction and stays as it is.
        if (area != 0 && (area > 0) != outer) {
            std::reverse(out.begin(), out.end());
        }
        return out;
    }

private:
    Point<std::int16_t> transform(const Vertex& vertex) const {
        // At zoom 2, tile x 2 and extent 4096, a vertex at 0.625 gives 0.625 * 4 - 2 = 0.5, so
        // 2048 goes to toTileUnit. Vertices left of or above the tile give negative values.
        return {toTileUnit(extent_ * (vertex.x * scale_ - x_)),
                toTileUnit(extent_ * (vertex.y * scale_ - y_))};
    }

    double scale_;
    double x_;
    double y_;
    double extent_;
    double sqTolerance_;
    bool simplify_;
};

// Expects the single path that holds all points of the feature, with at least one group and one
// path present.
TileGeometry pointGeometry(const TileBuilder& builder, const ProjectedFeature& feature) {
    auto points = builder.allPoints(feature.groups.front().front());
    if (points.size() == 1) {
        return points.front();
    }
    return points;
}

TileGeometry lineGeometry(const TileBuilder& builder, const ProjectedFeature& feature) {
    MultiLineString<std::int16_t> lines;
    for (const auto& path : feature.groups.front()) {
        lines.push_back(builder.points<LineString<std::int16_t>>(path));
    }
    if (lines.size() == 1) {
        return std::move(lines.front());
    }
    return lines;
}

TileGeometry polygonGeometry(const TileBuilder& builder, const ProjectedFeature& feature) {
    MultiPolygon<std::int16_t> polygons;
    for (const auto& group : feature.groups) {
        Polygon<std::int16_t> polygon;
        for (const auto& path : group) {
            // The polygon is empty until its outer ring is stored, so this tells the outer ring
            // from the holes. If the outer ring comes out empty, the break drops the holes with
            // it.
            auto ring = builder.ring(path, polygon.empty());
            if (ring.empty()) {
                if (polygon.empty()) {
                    break;
                }
                continue;
            }
            polygon.push_back(std::move(ring));
        }
        if (!polygon.empty()) {
            polygons.push_back(std::move(polygon));
        }
    }
    if (polygons.empty()) {
        return EmptyGeometry{};
    }
    if (polygons.size() == 1) {
        return std::move(polygons.front());
    }
    return polygons;
}

// A length of 0 gives 0 instead of a division by zero. A line of length 0.5 cut at 0.1 gives 0.2;
// the clamp keeps rounding from leaving the range 0 to 1.
double fraction(double distance, double length) {
    return length > 0 ? std::clamp(distance / length, 0.0, 1.0) : 0.0;
}

} // namespace

TileFeatures buildTile(const ProjectedFeatures& features, std::uint8_t z, std::uint32_t x, std::uint32_t y,
                       std::uint16_t extent, double tolerance, bool lineMetrics) {
    const TileBuilder builder(z, x, y, extent, tolerance);
    TileFeatures out;
    out.reserve(features.size());
    for (const auto& feature : features) {
        TileGeometry geometry;
        switch (feature.kind) {
        case ShapeKind::Point:
            geometry = pointGeometry(builder, feature);
            break;
        case ShapeKind::Line:
            geometry = lineGeometry(builder, feature);
            break;
        case ShapeKind::Polygon:
            geometry = polygonGeometry(builder, feature);
            break;
        }
        // Checked before the feature is appended, so that no entry without geometry reaches the
        // output.
        if (geometry.is<EmptyGeometry>()) {
            continue;
        }
        TileFeature& tileFeature = out.emplace_back();
        tileFeature.geometry = std::move(geometry);
        // Every tile of the feature shares its properties.
        tileFeature.properties = SharedProperties(feature.properties);
        tileFeature.id = feature.id;
        if (lineMetrics && feature.kind == ShapeKind::Line) {
            // Reads only the first line, which stands for the whole feature because convert gives
            // each line its own feature under line metrics. Both steps therefore need the same
            // lineMetrics value.
            const Path& line = feature.groups.front().front();
            tileFeature.properties["caskel_clip_start"] = fraction(line.start, line.length);
            tileFeature.properties["caskel_clip_end"] = fraction(line.end, line.length);
        }
    }
    return out;
}

} // namespace vlr::tiling
