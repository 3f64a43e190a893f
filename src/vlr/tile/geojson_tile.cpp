#include <vlr/tile/geojson_tile.hpp>

#include <vlr/style/sources/geojson_data.hpp>
#include <vlr/tile/geojson_tile_data.hpp>

namespace vlr {

GeoJSONTile::GeoJSONTile(const OverscaledTileID& id_, std::string sourceID_, const TileParameters& parameters,
                         std::shared_ptr<style::GeoJSONData> data, TileObserver* observer_)
    : GeometryTile(id_, std::move(sourceID_), parameters, observer_) {
    updateData(std::move(data), false);
}

GeoJSONTile::~GeoJSONTile() {
    // Waits for an answer being handled before the data goes.
    weakFactory_.invalidateWeakPtrs();
    data_.reset();
}

void GeoJSONTile::updateData(std::shared_ptr<style::GeoJSONData> data, bool needsRelayout) {
    data_ = std::move(data);
    // Counted rather than compared by address: a later data object may take the place of a freed one.
    const std::uint64_t request = ++request_;
    if (needsRelayout) {
        resetWorker();
    }
    if (!data_) {
        return;
    }
    data_->getTile(id.canonical, [weak = weakFactory_.makeWeakPtr(), request](TileFeatures features) {
        auto guard = weak.lock();
        GeoJSONTile* tile = weak.get(guard);
        // An answer for data that has been replaced meanwhile is stale.
        if (!tile || tile->request_ != request) {
            return;
        }
        tile->setData(
            std::make_unique<GeoJSONTileData>(std::make_shared<const TileFeatures>(std::move(features))));
    });
}

void GeoJSONTile::querySourceFeatures(std::vector<Feature>& result, const SourceQueryOptions& options) {
    if (const GeometryTileData* data = queryData()) {
        appendSourceFeatures(result, *data->getLayer({}), options);
    }
}

} // namespace vlr
