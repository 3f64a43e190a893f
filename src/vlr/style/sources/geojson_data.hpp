#pragma once

#include <vlr/geometry/tile_feature.hpp>
#include <vlr/util/geojson.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace vlr {
class Scheduler;
} // namespace vlr

namespace vlr::style {

struct GeoJSONOptions;

// A GeoJSON value made ready for the render side: an index that cuts its features into tiles, or
// one that clusters its points. Built once per value, then shared with the render thread.
class GeoJSONData {
public:
    using TileCallback = std::function<void(TileFeatures)>;

    virtual ~GeoJSONData() = default;

    // The features of a tile in tile coordinates of extent 8192, handed to the callback.
    virtual void getTile(const CanonicalTileID& id, TileCallback callback) = 0;

    // Cluster details, in geographic coordinates. A clustering index throws std::runtime_error
    // "No cluster with the specified id." for an id that names no cluster.
    virtual FeatureCollection getChildren(std::uint32_t clusterId) = 0;
    virtual FeatureCollection getLeaves(std::uint32_t clusterId, std::uint32_t limit = 10,
                                        std::uint32_t offset = 0) = 0;
    virtual std::uint8_t getClusterExpansionZoom(std::uint32_t clusterId) = 0;

    // Clusters a non-empty feature collection when the options ask for clustering, and tiles
    // everything else. Builds the whole index before it returns; any thread.
    static std::shared_ptr<GeoJSONData> create(const GeoJSON& geojson, std::shared_ptr<Scheduler> scheduler,
                                               std::shared_ptr<const GeoJSONOptions> options);
};

} // namespace vlr::style
