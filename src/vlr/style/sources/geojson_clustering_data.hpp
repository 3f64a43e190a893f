#pragma once

#include <vlr/geometry/point_cluster.hpp>
#include <vlr/style/sources/geojson_data.hpp>

#include <memory>

namespace vlr::style {

// Clusters points per zoom; the index only reads once built, so it answers on the calling thread.
class GeoJSONClusteringData final : public GeoJSONData {
public:
    GeoJSONClusteringData(const FeatureCollection& features, std::shared_ptr<const GeoJSONOptions> options);

    // What the clusterer is given for a source's options, with the map and reduce functions of its
    // cluster properties.
    static PointClusterOptions clusterOptions(std::shared_ptr<const GeoJSONOptions> options);

    // The callback runs before getTile returns.
    void getTile(const CanonicalTileID& id, TileCallback callback) override;
    FeatureCollection getChildren(std::uint32_t clusterId) override;
    FeatureCollection getLeaves(std::uint32_t clusterId, std::uint32_t limit, std::uint32_t offset) override;
    std::uint8_t getClusterExpansionZoom(std::uint32_t clusterId) override;

private:
    PointClusterer index_;
};

} // namespace vlr::style
