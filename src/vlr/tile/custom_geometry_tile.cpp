/*
 * Requests a tile's GeoJSON from a loader actor and cuts the answer into tile features on arrival.
 * A change of necessity sends the fetch or cancel message, and the data comes back as a message to
 * setTileData through the tile's own mailbox. There it is projected, optionally wrapped and
 * clipped, and built into features with an extent of 8192.
 */
#include <vlr/tile/custom_geometry_tile.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/geometry/tiling_steps.hpp>
#include <vlr/style/conversion/feature_collection.hpp>
#include <vlr/tile/geojson_tile_data.hpp>

#include <cmath>

namespace vlr {

CustomGeometryTile::CustomGeometryTile(const OverscaledTileID& id_, std::string sourceID_,
                                       const TileParameters& parameters,
                                       std::shared_ptr<const TileOptions> options,
                                       ActorRef<CustomTileLoader> loader, TileObserver* observer_)
    : GeometryTile(id_, std::move(sourceID_), parameters, observer_)
    , options_(std::move(options))
    , loader_(std::move(loader))
    , mailbox_(std::make_shared<Mailbox>(*Scheduler::getCurrent()))
    , actorRef_(*this, mailbox_) {}

CustomGeometryTile::~CustomGeometryTile() {
    loader_.invoke(&CustomTileLoader::removeTile, id);
    mailbox_->close();
}

CustomGeometryTile::Tiling CustomGeometryTile::tilingAt(const TileOptions& options, std::uint8_t z) {
    // Whole-number division, guarded against a tile size of 0. A size of 512 gives 8192 / 512 =
    // 16; a tolerance of 0.5 at zoom 1 then becomes 0.5 * 16 / 8192 / 2, about 0.00049 of the
    // world's width. The buffer stays a fraction of one tile.
    const std::uint32_t scale = options.tileSize == 0 ? 0 : 8192u / options.tileSize;
    return {scale, options.tolerance * scale / 8192.0 / std::exp2(z),
            style::customTileBuffer(options) / 8192.0};
}

void CustomGeometryTile::setNecessity(TileNecessity necessity) {
    // A stale tile passes even if its necessity is unchanged, so that it can be fetched again.
    if (necessity == necessity_ && !stale_) {
        return;
    }
    necessity_ = necessity;
    if (necessity == TileNecessity::Optional) {
        if (!isRenderable()) {
            loader_.invoke(&CustomTileLoader::cancelTile, id);
        }
        return;
    }
    // Captures the actor reference instead of the tile, so the loader never calls into the tile
    // directly.
    CustomTileLoader::DataCallback callback = [self = actorRef_](GeoJSON data) {
        self.invoke(&CustomGeometryTile::setTileData, std::move(data));
    };
    loader_.invoke(&CustomTileLoader::fetchTile, id, std::move(callback));
    stale_ = false;
}

void CustomGeometryTile::setTileData(const GeoJSON& geojson) {
    auto features = std::make_shared<TileFeatures>();
    const auto* collection = std::get_if<FeatureCollection>(&geojson);
    // Any other kind of GeoJSON, or an empty collection, still reaches setData, with an empty
    // feature list.
    if (collection && !collection->empty()) {
        const CanonicalTileID& tile = id.canonical;
        const double n = std::exp2(tile.z);
        const Tiling cut = tilingAt(*options_, tile.z);
        const double tolerance = cut.tolerance;
        const double buffer = cut.buffer;
        tiling::ProjectedFeatures projected =
            tiling::convert(style::conversion::toFeatureCollection(geojson), tolerance, false);
        if (options_->wrap) {
            projected = tiling::wrap(projected, buffer, false);
        }
        if (options_->clip) {
            // Bounds are fractions of the world. At zoom 2, column 1 and a buffer of 1/64 they are
            // 0.984375 / 4 = 0.24609375 and 2.015625 / 4 = 0.50390625.
            projected = tiling::clip(projected, (tile.x - buffer) / n, (tile.x + 1 + buffer) / n,
                                     tiling::Axis::X, -1, 2, false);
            projected = tiling::clip(projected, (tile.y - buffer) / n, (tile.y + 1 + buffer) / n,
                                     tiling::Axis::Y, -1, 2, false);
        }
        *features = tiling::buildTile(projected, tile.z, tile.x, tile.y, 8192, tolerance, false);
    }
    setData(std::make_unique<GeoJSONTileData>(std::move(features)));
}

void CustomGeometryTile::querySourceFeatures(std::vector<Feature>& result,
                                             const SourceQueryOptions& options) {
    // Without query data the result is left as it was.
    if (const GeometryTileData* data = queryData()) {
        appendSourceFeatures(result, *data->getLayer({}), options);
    }
}

} // namespace vlr
