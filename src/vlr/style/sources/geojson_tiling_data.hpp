#pragma once

#include <vlr/geometry/geojson_tiler.hpp>
#include <vlr/style/sources/geojson_data.hpp>

#include <memory>

namespace vlr::style {

// Cuts tiles on one sequenced scheduler, so the index is never used by two threads at once, and
// answers each request on the thread that made it, after getTile has returned.
class GeoJSONTilingData final : public GeoJSONData {
public:
    GeoJSONTilingData(const FeatureCollection& features, const GeoJSONTilerOptions& options,
                      std::shared_ptr<Scheduler> scheduler);

    // What the tiler is given for a source's options: pixels of a 512-pixel tile become units of
    // an 8192 extent.
    static GeoJSONTilerOptions tilerOptions(const GeoJSONOptions& options);

    void getTile(const CanonicalTileID& id, TileCallback callback) override;
    FeatureCollection getChildren(std::uint32_t) override { return {}; }
    FeatureCollection getLeaves(std::uint32_t, std::uint32_t, std::uint32_t) override { return {}; }
    std::uint8_t getClusterExpansionZoom(std::uint32_t) override { return 0; }

private:
    std::shared_ptr<GeoJSONTiler> index_;
    std::shared_ptr<Scheduler> scheduler_;
};

} // namespace vlr::style
