/*
 * Cuts projected features to a slab between two values of one axis, and uses that to carry what
 * lies beyond one side of the world over to the opposite side. clip takes or skips whole features
 * by their bounds and hands the rest to clipFeature, which treats points, lines and polygons
 * differently. The bounds must therefore be right, and the steps that cut or move a feature renew
 * them. Points and whole features are tested against a half-open slab, while line and ring cuts
 * count both bounds as within.
 */
#include <vlr/geometry/tiling_steps.hpp>

#include <cmath>
#include <utility>

namespace vlr::tiling {
namespace {

double along(const Vertex& v, Axis axis) {
    return axis == Axis::X ? v.x : v.y;
}

// The point of a-b at the axis value k; a and b lie on either side of it.
Vertex intersect(const Vertex& a, const Vertex& b, double k, Axis axis, double& t) {
    if (axis == Axis::X) {
        t = (k - a.x) / (b.x - a.x);
        // k is stored as it is, not computed, so the vertex lies exactly on the bound. From (0,0)
        // to (4,8) with k = 1, t is 0.25 and the point (1,2). Callers pass ends strictly on both
        // sides of k, so the divisor is not zero.
        return {k, a.y + (b.y - a.y) * t, alwaysKept};
    }
    t = (k - a.y) / (b.y - a.y);
    return {a.x + (b.x - a.x) * t, k, alwaysKept};
}

// Walks a path once and collects the vertices within the slab in piece_; leaving the slab closes
// the piece, so one path may give several. Each piece records where along the path it starts and
// ends.
class LineClipper {
public:
    LineClipper(double k1, double k2, Axis axis)
        : k1_(k1)
        , k2_(k2)
        , axis_(axis) {}

    // Appends the pieces of the path that lie within [k1, k2].
    void clip(const Path& path, std::vector<Path>& pieces) {
        pieces_ = &pieces;
        length_ = path.length;
        const auto& points = path.points;
        // Distances go on from the path's own start, so a piece that is cut again keeps its place
        // on the uncut line.
        double distance = path.start;
        piece_ = {};
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const Vertex& a = points[i];
            const Vertex& b = points[i + 1];
            const double av = along(a, axis_);
            const double bv = along(b, axis_);
            const double segment = std::hypot(b.x - a.x, b.y - a.y);
            if (av < k1_) {
                if (bv > k1_) {
                    // With the slab [0, 10], a segment of length 20 from -5 to 15 is cut at 5 and
                    // 15 from a, and is a piece by itself.
                    cut(a, b, k1_, distance, segment);
                    if (bv > k2_) {
                        cut(a, b, k2_, distance, segment);
                        finish();
                    }
                }
            } else if (av > k2_) {
                if (bv < k2_) {
                    cut(a, b, k2_, distance, segment);
                    if (bv < k1_) {
                        cut(a, b, k1_, distance, segment);
                        finish();
                    }
                }
            } else {
                // Only a is added: b comes as the a of the next segment. When a already lies on
                // the bound the path leaves by, no cut is made, as it would repeat a.
                add(a, distance);
                if (bv < k1_) {
                    if (av > k1_) {
                        cut(a, b, k1_, distance, segment);
                    }
                    finish();
                } else if (bv > k2_) {
                    if (av < k2_) {
                        cut(a, b, k2_, distance, segment);
                    }
                    finish();
                }
            }
            distance += segment;
        }
        // The last vertex is no segment's a, so it is still missing here.
        if (!points.empty()) {
            const double last = along(points.back(), axis_);
            if (last >= k1_ && last <= k2_) {
                add(points.back(), distance);
            }
        }
        finish();
    }

private:
    void cut(const Vertex& a, const Vertex& b, double k, double distance, double segment) {
        double t = 0;
        const Vertex vertex = intersect(a, b, k, axis_, t);
        add(vertex, distance + segment * t);
    }

    void add(const Vertex& vertex, double distance) {
        if (piece_.points.empty()) {
            piece_.start = distance;
        }
        piece_.points.push_back(vertex);
        piece_.end = distance;
    }

    void finish() {
        // A path that only touches a bound leaves a single point, which is no line and is dropped.
        if (piece_.points.size() >= 2) {
            // A piece may start or end on a vertex that lay on the bound;
            // simplification must not take its ends away.
            piece_.points.front().importance = alwaysKept;
            piece_.points.back().importance = alwaysKept;
            piece_.length = length_;
            pieces_->push_back(std::move(piece_));
        }
        piece_ = {};
    }

    double k1_;
    double k2_;
    Axis axis_;
    double length_ = 0;
    Path piece_;
    std::vector<Path>* pieces_ = nullptr;
};

// The ring within the slab [k1, k2], closed; empty when nothing is left.
Path clipRing(const Path& ring, double k1, double k2, Axis axis) {
    // The ring stays one ring even when the slab cuts it into several parts, which are then joined
    // along the bound. A square from (0,0) to (10,10) in the x slab [2, 5] gives (2,0), (5,0),
    // (5,10), (2,10) and the closing (2,0).
    Path out;
    const auto& points = ring.points;
    double t = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vertex& a = points[i];
        const Vertex& b = points[i + 1];
        const double av = along(a, axis);
        const double bv = along(b, axis);
        if (av >= k1 && av <= k2) {
            out.points.push_back(a);
        }
        // Crossings come in the order the segment meets them.
        if (av < k1 && bv > k1) {
            out.points.push_back(intersect(a, b, k1, axis, t));
            if (bv > k2) {
                out.points.push_back(intersect(a, b, k2, axis, t));
            }
        } else if (av > k2 && bv < k2) {
            out.points.push_back(intersect(a, b, k2, axis, t));
            if (bv < k1) {
                out.points.push_back(intersect(a, b, k1, axis, t));
            }
        } else if (av >= k1 && av <= k2) {
            if (bv < k1 && av > k1) {
                out.points.push_back(intersect(a, b, k1, axis, t));
            } else if (bv > k2 && av < k2) {
                out.points.push_back(intersect(a, b, k2, axis, t));
            }
        }
    }
    // The loop passes over the input's closing point, so the ring is closed anew.
    if (!out.points.empty()) {
        const Vertex& first = out.points.front();
        const Vertex& last = out.points.back();
        if (first.x != last.x || first.y != last.y) {
            out.points.push_back({first.x, first.y, alwaysKept});
        }
    }
    // A closed ring needs three corners and the closing point.
    if (out.points.size() < 4) {
        out.points.clear();
    }
    return out;
}

void clipFeature(const ProjectedFeature& feature, double k1, double k2, Axis axis, bool lineMetrics,
                 ProjectedFeatures& out) {
    std::vector<std::vector<Path>> groups;
    switch (feature.kind) {
    case ShapeKind::Point: {
        Path kept;
        for (const auto& vertex : feature.groups.front().front().points) {
            const double v = along(vertex, axis);
            // With k2 left out, a point on the bound shared by two adjoining slabs goes into just
            // one.
            if (v >= k1 && v < k2) {
                kept.points.push_back(vertex);
            }
        }
        if (!kept.points.empty()) {
            groups.push_back({std::move(kept)});
        }
        break;
    }
    case ShapeKind::Line: {
        std::vector<Path> pieces;
        LineClipper clipper(k1, k2, axis);
        for (const auto& line : feature.groups.front()) {
            clipper.clip(line, pieces);
        }
        if (lineMetrics) {
            // Each piece keeps its own place along the line.
            for (auto& piece : pieces) {
                ProjectedFeature& copy = out.emplace_back();
                copy.kind = ShapeKind::Line;
                copy.groups = {{std::move(piece)}};
                copy.properties = feature.properties;
                copy.id = feature.id;
                copy.updateBounds();
            }
            return;
        }
        if (!pieces.empty()) {
            groups.push_back(std::move(pieces));
        }
        break;
    }
    case ShapeKind::Polygon:
        for (const auto& polygon : feature.groups) {
            std::vector<Path> rings;
            for (const auto& ring : polygon) {
                Path clipped = clipRing(ring, k1, k2, axis);
                if (clipped.points.empty()) {
                    // The first ring is the outer one: when nothing of it is left, its holes go
                    // too. A hole that vanishes is merely skipped.
                    if (rings.empty()) {
                        break;
                    }
                    continue;
                }
                rings.push_back(std::move(clipped));
            }
            if (!rings.empty()) {
                groups.push_back(std::move(rings));
            }
        }
        break;
    }
    if (groups.empty()) {
        return;
    }
    ProjectedFeature& clipped = out.emplace_back();
    clipped.kind = feature.kind;
    clipped.groups = std::move(groups);
    clipped.properties = feature.properties;
    clipped.id = feature.id;
    clipped.updateBounds();
}

void shift(ProjectedFeatures& features, double offset) {
    for (auto& feature : features) {
        for (auto& group : feature.groups) {
            for (auto& path : group) {
                for (auto& vertex : path.points) {
                    vertex.x += offset;
                }
            }
        }
        feature.minX += offset;
        feature.maxX += offset;
    }
}

} // namespace

ProjectedFeatures clip(const ProjectedFeatures& features, double k1, double k2, Axis axis, double minAll,
                       double maxAll, bool lineMetrics) {
    // minAll and maxAll must enclose all features on the axis, as these two tests settle the whole
    // set without looking at one.
    if (minAll >= k1 && maxAll < k2) {
        return features;
    }
    if (maxAll < k1 || minAll >= k2) {
        return {};
    }
    ProjectedFeatures out;
    for (const auto& feature : features) {
        const double min = axis == Axis::X ? feature.minX : feature.minY;
        const double max = axis == Axis::X ? feature.maxX : feature.maxY;
        if (min >= k1 && max < k2) {
            out.push_back(feature);
        } else if (max < k1 || min >= k2) {
            continue;
        } else {
            clipFeature(feature, k1, k2, axis, lineMetrics, out);
        }
    }
    return out;
}

ProjectedFeatures wrap(const ProjectedFeatures& features, double buffer, bool lineMetrics) {
    // The world spans 0 to 1 in x, with a copy on each side. With a buffer of 0.1 the slabs are
    // [-1.1, 0.1], [0.9, 2.1] and, for the middle, [-0.1, 1.1]. A point at 0.95 falls in the last
    // two; its east copy is shifted to -0.05, into the buffer on the left.
    ProjectedFeatures west = clip(features, -1 - buffer, buffer, Axis::X, -1, 2, lineMetrics);
    ProjectedFeatures east = clip(features, 1 - buffer, 2 + buffer, Axis::X, -1, 2, lineMetrics);
    // Nothing reaches the sides or lies beyond them, so the features go back uncut.
    if (west.empty() && east.empty()) {
        return features;
    }
    ProjectedFeatures merged = clip(features, -buffer, 1 + buffer, Axis::X, -1, 2, lineMetrics);
    shift(west, 1);
    shift(east, -1);
    merged.insert(merged.end(), std::make_move_iterator(west.begin()), std::make_move_iterator(west.end()));
    merged.insert(merged.end(), std::make_move_iterator(east.begin()), std::make_move_iterator(east.end()));
    return merged;
}

} // namespace vlr::tiling
