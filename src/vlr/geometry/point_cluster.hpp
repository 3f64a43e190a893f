#pragma once

#include <vlr/geometry/kd_index.hpp>
#include <vlr/geometry/tile_feature.hpp>
#include <vlr/util/geojson.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlr {

struct PointClusterOptions {
    std::uint8_t minZoom = 0;
    // Points are clustered up to this zoom and shown as they are above it.
    std::uint8_t maxZoom = 17;
    // In tile units.
    std::uint16_t radius = 800;
    std::uint16_t extent = 8192;
    std::uint64_t minPoints = 2;
    // Turns a point's properties into what its clusters accumulate.
    std::function<PropertyMap(const PropertyMap&)> map;
    // Folds a member's mapped (or, for a cluster, accumulated) properties
    // into a cluster's accumulated ones.
    std::function<void(PropertyMap& accumulated, const PropertyMap& member)> reduce;
};

// Groups point features into clusters per zoom, greedily from the highest
// zoom down. Built once; afterwards every operation only reads, so several
// threads may use it at once.
class PointClusterer {
public:
    // Features without point geometry are skipped, with one warning.
    explicit PointClusterer(const FeatureCollection& features, PointClusterOptions options = {});

    // Clusters and points of tile z/x/y with a buffer of the radius, wrapped
    // across the antimeridian. Empty for tiles that are not on the pyramid.
    TileFeatures getTile(std::uint8_t z, std::uint32_t x, std::uint32_t y) const;

    // These throw std::runtime_error "No cluster with the specified id." for
    // an id that names no cluster.
    // The members one zoom further in, in geographic coordinates.
    FeatureCollection getChildren(std::uint32_t clusterId) const;
    // The points in the cluster, depth first: limit of them after skipping offset.
    FeatureCollection getLeaves(std::uint32_t clusterId, std::uint32_t limit = 10,
                                std::uint32_t offset = 0) const;
    // The zoom at which the cluster breaks apart.
    std::uint8_t getClusterExpansionZoom(std::uint32_t clusterId) const;

    // "999", "1.2k" below 10000 (halves rounded up), "15k" from there.
    static std::string abbreviate(std::uint64_t count);

private:
    // A point or cluster at one zoom.
    struct Item {
        double x;
        double y;
        // The point's position in points_, or the cluster's id.
        std::uint32_t index;
        std::uint32_t count;
        bool cluster;
        // Set while the next zoom is clustered: taken up already.
        bool taken = false;
        // The cluster of the next zoom that took the item up.
        std::uint32_t parent = noParent;
    };
    static constexpr std::uint32_t noParent = 0xffffffff;

    struct Level {
        std::vector<Item> items;
        KDIndex index;
    };

    struct Cluster {
        // Where the point it grew from sits: one zoom further in.
        int originZoom;
        std::uint32_t originIndex;
        PropertyMap accumulated;
    };

    static Level makeLevel(std::vector<Item> items);
    Level clusterLevel(Level& finer, int zoom);
    PropertyMap membersProperties(const Item& item) const;
    const Level& levelAt(int zoom) const;
    const Cluster& clusterOf(std::uint32_t clusterId) const;
    std::vector<const Item*> childItems(std::uint32_t clusterId) const;
    // What the cluster shows in every tile and read, made on the first and shared from there.
    const SharedProperties& clusterProperties(const Item& item) const;
    GeoJSONFeature pointFeature(std::uint32_t index) const;
    GeoJSONFeature toFeature(const Item& item) const;
    void addTileFeatures(TileFeatures& out, const Level& level, const std::vector<std::uint32_t>& ids,
                         double scale, double originX, double originY) const;

    PointClusterOptions options_;
    // The points without their properties, which pointProperties_ holds in the same order, made
    // once for every tile and read that shows them.
    std::vector<GeoJSONFeature> points_;
    std::vector<SharedProperties> pointProperties_;
    std::vector<Cluster> clusters_;
    // Per cluster: its shared properties, made once under its flag.
    mutable std::vector<SharedProperties> clusterProperties_;
    std::unique_ptr<std::once_flag[]> clusterPropertiesMade_;
    // One per zoom from minZoom to maxZoom + 1, which holds the points.
    std::vector<Level> levels_;
    int firstZoom_ = 0;
};

} // namespace vlr
