/*
 * Turns GeoJSON features into the projected form that tiles are cut from. convert() passes each
 * input feature to a single Converter, which unpacks nested collections, sorts what remains into
 * points, lines or polygons, and projects the positions. Lines and rings are then given their
 * vertex importance, and emit() appends the result to the shared output along with its bounds. The
 * current feature's properties and id are kept as members, so feature() sets them before any shape
 * is emitted.
 */
#include <vlr/geometry/simplify.hpp>
#include <vlr/geometry/tiling_steps.hpp>
#include <vlr/geometry/unit_projection.hpp>

#include <cmath>
#include <optional>
#include <utility>

namespace vlr::tiling {
namespace {

bool project(const Point<double>& position, Vertex& vertex) {
    // A NaN or infinity in either coordinate leaves the vertex unwritten and makes projectAll skip
    // the position, which keeps it out of lengths and bounds.
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        return false;
    }
    vertex = {projectX(position.x), projectY(position.y), 0};
    return true;
}

// The result can be shorter than the input, or empty, so callers check the vertex count after
// projecting rather than before.
std::vector<Vertex> projectAll(const std::vector<Point<double>>& positions) {
    std::vector<Vertex> vertices;
    vertices.reserve(positions.size());
    for (const auto& position : positions) {
        if (Vertex vertex; project(position, vertex)) {
            vertices.push_back(vertex);
        }
    }
    return vertices;
}

// Sums the straight segments in projected units: (0.1, 0.1) to (0.4, 0.5) adds hypot(0.3, 0.4) =
// 0.5. Fewer than two points give 0.
double pathLength(const std::vector<Vertex>& points) {
    double length = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    }
    return length;
}

class Converter {
public:
    Converter(ProjectedFeatures& out, double tolerance, bool lineMetrics)
        : out_(out)
        , sqTolerance_(tolerance * tolerance)
        , lineMetrics_(lineMetrics) {}

    void feature(const GeoJSONFeature& feature) {
        // One copy of the properties is shared by all output features that come from this input
        // feature.
        properties_ = std::make_shared<const PropertyMap>(feature.properties);
        // Points into the caller's feature, so it holds only during this call; emit copies the id
        // out.
        id_ = &feature.id;
        // Collections may nest; walk them with a stack of our own.
        std::vector<const Geometry*> pending{&feature.geometry};
        while (!pending.empty()) {
            const Geometry* geometry = pending.back();
            pending.pop_back();
            if (const auto* group = geometry->getIf<GeometryGroup>()) {
                // Pushed in reverse because the stack pops the last entry first: for members A, B,
                // B goes in first and A is handled first, which keeps the input order in the
                // output.
                for (auto it = group->rbegin(); it != group->rend(); ++it) {
                    pending.push_back(&*it);
                }
                continue;
            }
            shape(*geometry);
        }
    }

private:
    // A geometry that matches none of these kinds, such as an empty one, emits nothing.
    void shape(const Geometry& geometry) {
        if (const auto* point = geometry.getIf<Point<double>>()) {
            points({*point});
        } else if (const auto* multiPoint = geometry.getIf<MultiPoint<double>>()) {
            points(*multiPoint);
        } else if (const auto* line = geometry.getIf<LineString<double>>()) {
            lines({line});
        } else if (const auto* multiLine = geometry.getIf<MultiLineString<double>>()) {
            std::vector<const LineString<double>*> all;
            for (const auto& member : *multiLine) {
                all.push_back(&member);
            }
            lines(all);
        } else if (const auto* polygon = geometry.getIf<Polygon<double>>()) {
            polygons({polygon});
        } else if (const auto* multiPolygon = geometry.getIf<MultiPolygon<double>>()) {
            std::vector<const Polygon<double>*> all;
            for (const auto& member : *multiPolygon) {
                all.push_back(&member);
            }
            polygons(all);
        }
    }

    void points(const std::vector<Point<double>>& positions) {
        Path path{projectAll(positions)};
        if (path.points.empty()) {
            return;
        }
        emit(ShapeKind::Point, {{std::move(path)}});
    }

    std::optional<Path> line(const LineString<double>& positions) {
        Path path{projectAll(positions)};
        if (path.points.size() < 2) {
            return std::nullopt;
        }
        markImportance(path.points, sqTolerance_);
        path.length = pathLength(path.points);
        // The line is still uncut, so it runs from the default start of 0 to its full length.
        path.end = path.length;
        return path;
    }

    void lines(const std::vector<const LineString<double>*>& members) {
        std::vector<Path> paths;
        for (const auto* member : members) {
            if (auto path = line(*member)) {
                // With line metrics each line is emitted alone, so paths stays empty and the
                // shared emit after the loop is skipped.
                if (lineMetrics_) {
                    emit(ShapeKind::Line, {{std::move(*path)}});
                } else {
                    paths.push_back(std::move(*path));
                }
            }
        }
        if (!paths.empty()) {
            emit(ShapeKind::Line, {std::move(paths)});
        }
    }

    void polygons(const std::vector<const Polygon<double>*>& members) {
        std::vector<std::vector<Path>> groups;
        for (const auto* polygon : members) {
            std::vector<Path> rings;
            for (const auto& positions : *polygon) {
                Path ring{projectAll(positions)};
                // Closing comes before the size check, so an open triangle A, B, C becomes A, B,
                // C, A and passes with four points, while A, B, A stays at three and is dropped.
                // It also closes a ring again whose first or last position was not finite.
                if (!ring.points.empty() && (ring.points.front().x != ring.points.back().x ||
                                             ring.points.front().y != ring.points.back().y)) {
                    ring.points.push_back(ring.points.front());
                }
                if (ring.points.size() < 4) {
                    // No ring stored yet means this is the outer one; a hole that is too small is
                    // skipped on its own.
                    if (rings.empty()) {
                        // Without its outer ring the polygon has nothing to hold its holes.
                        break;
                    }
                    continue;
                }
                markImportance(ring.points, sqTolerance_);
                rings.push_back(std::move(ring));
            }
            if (!rings.empty()) {
                groups.push_back(std::move(rings));
            }
        }
        if (!groups.empty()) {
            emit(ShapeKind::Polygon, std::move(groups));
        }
    }

    void emit(ShapeKind kind, std::vector<std::vector<Path>> groups) {
        ProjectedFeature& feature = out_.emplace_back();
        feature.kind = kind;
        feature.groups = std::move(groups);
        feature.properties = properties_;
        feature.id = *id_;
        // Reads the vertices of the groups, so it has to come after they are moved in.
        feature.updateBounds();
    }

    ProjectedFeatures& out_;
    // Squared once here, because vertex importance is compared with squared tolerances.
    double sqTolerance_;
    bool lineMetrics_;
    std::shared_ptr<const PropertyMap> properties_;
    const FeatureIdentifier* id_ = nullptr;
};

} // namespace

ProjectedFeatures convert(const FeatureCollection& features, double tolerance, bool lineMetrics) {
    ProjectedFeatures out;
    // Only an estimate: collections and line metrics can yield more features than the input has,
    // and empty geometry fewer.
    out.reserve(features.size());
    Converter converter(out, tolerance, lineMetrics);
    for (const auto& feature : features) {
        converter.feature(feature);
    }
    return out;
}

} // namespace vlr::tiling
