/*
 * Builds a tiler index from the features once, then cuts a tile from it for each request. A
 * request goes from the asking thread to the sequenced scheduler, where the index is read, and the
 * finished features go back to the asking thread's own scheduler, where the callback runs. A
 * caller that has gone away gets no answer.
 */
#include <vlr/style/sources/geojson_tiling_data.hpp>

#include <vlr/actor/scheduler.hpp>
#include <vlr/style/sources/geojson_options.hpp>

#include <algorithm>
#include <limits>

namespace vlr::style {

GeoJSONTilingData::GeoJSONTilingData(const FeatureCollection& features, const GeoJSONTilerOptions& options,
                                     std::shared_ptr<Scheduler> scheduler)
    : index_(std::make_shared<GeoJSONTiler>(features, options))
    , scheduler_(scheduler ? std::move(scheduler) : Scheduler::getSequenced()) {}

GeoJSONTilerOptions GeoJSONTilingData::tilerOptions(const GeoJSONOptions& options) {
    GeoJSONTilerOptions result;
    // One pixel is 8192 / 512 = 16 units, so a tolerance of 0.5 becomes 8 and a buffer of 128
    // becomes 2048; a buffer of 4096 would need 65536 and is held at 65535.
    result.tolerance = options.tolerance * 16;
    result.extent = 8192;
    // Saturates rather than wraps when a buffer set in code is too wide for 16 bits.
    result.buffer = std::uint16_t(std::min<std::uint32_t>(std::uint32_t(options.buffer) * 16,
                                                          std::numeric_limits<std::uint16_t>::max()));
    result.lineMetrics = options.lineMetrics;
    result.maxZoom = options.maxzoom;
    result.indexMaxZoom = 5;
    result.indexMaxPoints = 100000;
    return result;
}

void GeoJSONTilingData::getTile(const CanonicalTileID& id, TileCallback callback) {
    // Taken here, while the asking thread is still the current one.
    util::WeakPtr<Scheduler> requester = Scheduler::getCurrent(true)->makeWeakRef();
    // The task holds the index, so replacing the source's data does not end requests in flight.
    scheduler_->schedule([id, index = index_, requester, callback = std::move(callback)]() mutable {
        // Spares the cutting when nobody is left to answer; the callback is dropped uncalled.
        if (requester.expired()) {
            return;
        }
        TileFeatures features = index->getTile(id.z, id.x, id.y);
        // Asked again because the requester may have gone during the cutting; the guard keeps it
        // alive while the answer is queued.
        if (auto guard = requester.lock()) {
            requester->schedule([features = std::move(features), callback = std::move(callback)]() mutable {
                callback(std::move(features));
            });
        }
    });
}

} // namespace vlr::style
