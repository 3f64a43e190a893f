/*
 * Builds one level of items per zoom in the constructor and answers tile and cluster queries from
 * those levels. The points go into the deepest level, maxZoom + 1, and every coarser level is made
 * from the next finer one by merging items within a radius. A cluster's id is its position in
 * clusters_, and the items merged into it keep that id as parent in the finer level. Reading
 * members goes the other way: the radius search around the origin item is repeated and filtered by
 * parent. The shared cluster properties are filled in after construction, on first use, under a
 * flag per cluster.
 */
#include <vlr/geometry/point_cluster.hpp>
#include <vlr/geometry/unit_projection.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace vlr {
namespace {

[[noreturn]] void unknownCluster() {
    throw std::runtime_error("No cluster with the specified id.");
}

} // namespace

PointClusterer::PointClusterer(const FeatureCollection& features, PointClusterOptions options)
    : options_(std::move(options)) {
    std::vector<Item> leaves;
    std::size_t skipped = 0;
    for (const auto& feature : features) {
        const auto* point = feature.geometry.getIf<Point<double>>();
        // Non-finite positions would break the ordering the index sorts by.
        if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) {
            ++skipped;
            continue;
        }
        // The index is taken before the two pushes below, so it is the point's position in both
        // points_ and pointProperties_; skipped features leave no gap.
        leaves.push_back({tiling::projectX(point->x), tiling::projectY(point->y),
                          std::uint32_t(points_.size()), 1, false});
        points_.push_back({feature.geometry, {}, feature.id});
        pointProperties_.emplace_back(feature.properties.empty() ? SharedProperties()
                                                                 : SharedProperties(feature.properties));
    }
    if (skipped > 0) {
        Log::Warning(Event::ParseStyle, "Clustering skipped " + std::to_string(skipped) +
                                            " features whose geometry is not a point");
    }

    const int maxZoom = options_.maxZoom;
    // A minZoom above maxZoom is capped to maxZoom + 1, which leaves a single level of plain
    // points and no pass of the loop. With 0 and 17 there are 19 levels, for zooms 0 to 18.
    firstZoom_ = std::min<int>(options_.minZoom, maxZoom + 1);
    levels_.resize(std::size_t(maxZoom + 2 - firstZoom_));
    levels_.back() = makeLevel(std::move(leaves));
    for (int zoom = maxZoom; zoom >= firstZoom_; --zoom) {
        // The finer level is changed while it is read: clusterLevel marks its items as taken and
        // sets their parents. levels_ has its full size already, so the reference stays valid.
        Level& finer = levels_[std::size_t(zoom + 1 - firstZoom_)];
        levels_[std::size_t(zoom - firstZoom_)] = clusterLevel(finer, zoom);
    }
    // Sized only once every cluster exists, as a once_flag can be neither copied nor moved.
    clusterProperties_.resize(clusters_.size());
    clusterPropertiesMade_ = std::make_unique<std::once_flag[]>(clusters_.size());
}

// Positions are indexed in the order of the items, so the ids the index returns are positions in
// items.
PointClusterer::Level PointClusterer::makeLevel(std::vector<Item> items) {
    std::vector<Point<double>> positions;
    positions.reserve(items.size());
    for (const auto& item : items) {
        positions.emplace_back(item.x, item.y);
    }
    KDIndex index(positions);
    return {std::move(items), std::move(index)};
}

// A cluster's accumulated properties are built from mapped ones, so map is applied to raw points
// only and never a second time.
PropertyMap PointClusterer::membersProperties(const Item& item) const {
    if (item.cluster) {
        return clusters_[item.index].accumulated;
    }
    const PropertyMap& raw = pointProperties_[item.index];
    return options_.map ? options_.map(raw) : raw;
}

PointClusterer::Level PointClusterer::clusterLevel(Level& finer, int zoom) {
    // Tile units become a fraction of the world's width at this zoom: 800 / (8192 * 1) is about
    // 0.098 at zoom 0, and half of that at zoom 1.
    const double radius = options_.radius / (options_.extent * std::ldexp(1.0, zoom));
    const bool reducing = bool(options_.reduce);
    std::vector<Item> items;
    items.reserve(finer.items.size());
    std::vector<std::uint32_t> neighbours;
    for (std::uint32_t i = 0; i < finer.items.size(); ++i) {
        Item& origin = finer.items[i];
        if (origin.taken) {
            continue;
        }
        // Marked before the neighbours are counted, so that the origin is not added to its own
        // count when the search returns it.
        origin.taken = true;
        finer.index.within(origin.x, origin.y, radius, neighbours);
        std::uint64_t count = origin.count;
        for (const auto n : neighbours) {
            if (!finer.items[n].taken) {
                count += finer.items[n].count;
            }
        }
        // An equal count means no free neighbour. A cluster of 50 points standing alone thus
        // passes to this zoom under its old id, though 50 reaches minPoints, instead of being
        // wrapped in a new cluster.
        if (count == origin.count || count < options_.minPoints) {
            Item copy = origin;
            copy.taken = false;
            copy.parent = noParent;
            items.push_back(copy);
            // Too few to cluster: the neighbours stay themselves at this zoom.
            for (const auto n : neighbours) {
                Item& neighbour = finer.items[n];
                if (!neighbour.taken) {
                    // Taken even though it stays itself, so a later origin in this pass can
                    // neither add it again nor draw it into a cluster.
                    neighbour.taken = true;
                    Item kept = neighbour;
                    kept.taken = false;
                    kept.parent = noParent;
                    items.push_back(kept);
                }
            }
            continue;
        }

        const auto id = std::uint32_t(clusters_.size());
        // The origin is recorded as a position in the finer level, at zoom + 1; childItems needs
        // both values to repeat this search.
        Cluster cluster{zoom + 1, i, {}};
        if (reducing) {
            cluster.accumulated = membersProperties(origin);
        }
        // The centre is the mean weighted by point count: 3 points at x 0.2 and 1 point at 0.6
        // give (0.6 + 0.6) / 4 = 0.3.
        double wx = origin.x * origin.count;
        double wy = origin.y * origin.count;
        for (const auto n : neighbours) {
            Item& neighbour = finer.items[n];
            if (neighbour.taken) {
                continue;
            }
            neighbour.taken = true;
            neighbour.parent = id;
            wx += neighbour.x * neighbour.count;
            wy += neighbour.y * neighbour.count;
            if (reducing) {
                options_.reduce(cluster.accumulated, membersProperties(neighbour));
            }
        }
        // The origin is a member like its neighbours, so childItems finds it by parent too.
        origin.parent = id;
        clusters_.push_back(std::move(cluster));
        items.push_back({wx / double(count), wy / double(count), id, std::uint32_t(count), true});
    }
    return makeLevel(std::move(items));
}

const PointClusterer::Level& PointClusterer::levelAt(int zoom) const {
    // Zooms beyond either end use the nearest level: with maxZoom 17, zoom 20 reads the points at
    // 18.
    const int clamped = std::clamp(zoom, firstZoom_, firstZoom_ + int(levels_.size()) - 1);
    return levels_[std::size_t(clamped - firstZoom_)];
}

const PointClusterer::Cluster& PointClusterer::clusterOf(std::uint32_t clusterId) const {
    if (clusterId >= clusters_.size()) {
        unknownCluster();
    }
    return clusters_[clusterId];
}

std::vector<const PointClusterer::Item*> PointClusterer::childItems(std::uint32_t clusterId) const {
    const Cluster& cluster = clusterOf(clusterId);
    const Level& level = levels_[std::size_t(cluster.originZoom - firstZoom_)];
    const Item& origin = level.items[cluster.originIndex];
    // originZoom - 1 is the zoom the cluster was formed at, so this radius equals the one in
    // clusterLevel. The parent test is still needed, because items within reach may belong to
    // another cluster.
    const double radius = options_.radius / (options_.extent * std::ldexp(1.0, cluster.originZoom - 1));
    std::vector<const Item*> children;
    for (const auto n : level.index.within(origin.x, origin.y, radius)) {
        if (level.items[n].parent == clusterId) {
            children.push_back(&level.items[n]);
        }
    }
    if (children.empty()) {
        unknownCluster();
    }
    return children;
}

std::string PointClusterer::abbreviate(std::uint64_t count) {
    if (count < 1000) {
        return std::to_string(count);
    }
    if (count < 10000) {
        // Whole numbers only, so that halves round the same way everywhere.
        const std::uint64_t tenths = (count + 50) / 100;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "k";
    }
    return std::to_string((count + 500) / 1000) + "k";
}

const SharedProperties& PointClusterer::clusterProperties(const Item& item) const {
    // Concurrent readers of one cluster wait here until the first has filled the entry. The four
    // keys are written after the accumulated properties are copied and replace any of the same
    // name.
    std::call_once(clusterPropertiesMade_[item.index], [&] {
        PropertyMap properties = clusters_[item.index].accumulated;
        properties.reserve(properties.size() + 4);
        properties["cluster"] = true;
        properties["cluster_id"] = std::uint64_t(item.index);
        properties["point_count"] = std::uint64_t(item.count);
        properties["point_count_abbreviated"] = abbreviate(item.count);
        clusterProperties_[item.index] = std::move(properties);
    });
    return clusterProperties_[item.index];
}

GeoJSONFeature PointClusterer::pointFeature(std::uint32_t index) const {
    const GeoJSONFeature& point = points_[index];
    return {point.geometry, pointProperties_[index], point.id};
}

GeoJSONFeature PointClusterer::toFeature(const Item& item) const {
    if (!item.cluster) {
        return pointFeature(item.index);
    }
    return {Point<double>(tiling::unprojectX(item.x), tiling::unprojectY(item.y)), clusterProperties(item),
            std::uint64_t(item.index)};
}

FeatureCollection PointClusterer::getChildren(std::uint32_t clusterId) const {
    FeatureCollection children;
    for (const Item* child : childItems(clusterId)) {
        children.push_back(toFeature(*child));
    }
    return children;
}

FeatureCollection PointClusterer::getLeaves(std::uint32_t clusterId, std::uint32_t limit,
                                            std::uint32_t offset) const {
    FeatureCollection leaves;
    // Depth first in the order of the children, with a stack of our own.
    struct Frame {
        std::vector<const Item*> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    // Looked up before the limit is tested, so an unknown id throws even for a limit of 0.
    stack.push_back({childItems(clusterId)});
    std::uint64_t skip = offset;
    while (!stack.empty() && leaves.size() < limit) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        // The position advances before a push, which may move the frames and leave the frame
        // reference dangling; the child itself lives in levels_ and stays put.
        const Item& child = *frame.children[frame.next++];
        if (child.cluster) {
            // A cluster that lies wholly within the offset is passed over without being opened:
            // with 5 to skip, a child of 4 points leaves 1.
            if (child.count <= skip) {
                skip -= child.count;
            } else {
                stack.push_back({childItems(child.index)});
            }
        } else if (skip > 0) {
            --skip;
        } else {
            leaves.push_back(pointFeature(child.index));
        }
    }
    return leaves;
}

std::uint8_t PointClusterer::getClusterExpansionZoom(std::uint32_t clusterId) const {
    // Counting starts at the zoom the cluster was formed at. One formed at zoom 5 has its members
    // at 6, and the first pass of the loop gives 6.
    int zoom = clusterOf(clusterId).originZoom - 1;
    while (zoom <= options_.maxZoom) {
        const auto children = childItems(clusterId);
        ++zoom;
        if (children.size() != 1 || !children.front()->cluster) {
            break;
        }
        clusterId = children.front()->index;
    }
    // With maxZoom 255 the result can reach 256, which would wrap to 0 in the return type.
    return std::uint8_t(std::min(zoom, 255));
}

void PointClusterer::addTileFeatures(TileFeatures& out, const Level& level,
                                     const std::vector<std::uint32_t>& ids, double scale, double originX,
                                     double originY) const {
    const double extent = options_.extent;
    out.reserve(out.size() + ids.size());
    for (const auto n : ids) {
        const Item& item = level.items[n];
        TileFeature& feature = out.emplace_back();
        // World position to tile units: at z 2, x 0.3 is 1.2 tiles, which in column 1 is 0.2 *
        // 8192 = 1638.4 before toTileUnit. Items in the buffer fall below 0 or beyond the extent.
        feature.geometry = Point<std::int16_t>(tiling::toTileUnit(extent * (item.x * scale - originX)),
                                               tiling::toTileUnit(extent * (item.y * scale - originY)));
        if (item.cluster) {
            feature.properties = clusterProperties(item);
            feature.id = std::uint64_t(item.index);
        } else {
            feature.properties = pointProperties_[item.index];
            feature.id = points_[item.index].id;
        }
    }
}

TileFeatures PointClusterer::getTile(std::uint8_t z, std::uint32_t x, std::uint32_t y) const {
    TileFeatures out;
    // The shifts are tried only below 32, as shifting a 32-bit value by 32 is undefined.
    if (z > 32 || (z < 32 && (x >> z != 0 || y >> z != 0))) {
        return out;
    }
    const Level& level = levelAt(z);
    const double scale = std::ldexp(1.0, z);
    // The buffer is in tiles, about 0.098 by default; without the cast the integer division would
    // give 0.
    const double buffer = double(options_.radius) / options_.extent;
    const double top = (y - buffer) / scale;
    const double bottom = (y + 1 + buffer) / scale;
    addTileFeatures(out, level,
                    level.index.range((x - buffer) / scale, top, (x + 1 + buffer) / scale, bottom), scale, x,
                    y);
    // The edge columns show what lies within the buffer across the antimeridian.
    if (x == 0) {
        // An origin of scale moves these items one world to the left: at z 0, x 0.99 lands at
        // -0.01 tiles, just off the left edge.
        addTileFeatures(out, level, level.index.range(1 - buffer / scale, top, 1, bottom), scale, scale, y);
    }
    // At z 0 the one column is both first and last, so both wraps apply. Here the origin of -1
    // puts x 0.01 at 1.01 tiles, just past the right edge.
    if (x + 1.0 == scale) {
        addTileFeatures(out, level, level.index.range(0, top, buffer / scale, bottom), scale, -1, y);
    }
    return out;
}

} // namespace vlr
