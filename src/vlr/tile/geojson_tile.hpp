#pragma once

#include <vlr/tile/geometry_tile.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vlr {

namespace style {
class GeoJSONData;
} // namespace style

// The tile of a GeoJSON source: its features come from the source's data, already cut into tiles
// or clustered. Only the answer for the data last given becomes tile data. Render thread.
class GeoJSONTile final : public GeometryTile {
public:
    GeoJSONTile(const OverscaledTileID& id, std::string sourceID, const TileParameters& parameters,
                std::shared_ptr<style::GeoJSONData> data, TileObserver* observer = nullptr);
    ~GeoJSONTile() override;

    // Asks the data for the tile's features; with needsRelayout the worker starts afresh.
    void updateData(std::shared_ptr<style::GeoJSONData> data, bool needsRelayout);

    // Reads the one layer; the options' source layers are not consulted.
    void querySourceFeatures(std::vector<Feature>& result, const SourceQueryOptions& options) override;

private:
    std::shared_ptr<style::GeoJSONData> data_;
    std::uint64_t request_ = 0;
    util::WeakPtrFactory<GeoJSONTile> weakFactory_{this};
};

} // namespace vlr
