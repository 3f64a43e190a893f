#pragma once

#include <vlr/util/geo.hpp>
#include <vlr/util/geojson.hpp>
#include <vlr/util/tile_id.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vlr {

// Stands between the host of a custom geometry source and the tiles that show its data: it keeps
// which tiles wait for each canonical tile, asks the host for data and tells it when a tile is no
// longer wanted, keeps the last data of every canonical tile in use and hands it to each of its
// tiles. Lives behind an actor on the background pool, so the host's functions run there.
class CustomTileLoader {
public:
    using TileFunction = std::function<void(const CanonicalTileID&)>;
    // Receives a tile's data, as its own copy.
    using DataCallback = std::function<void(GeoJSON)>;

    // Either function may be empty; it is then not called.
    CustomTileLoader(TileFunction fetchTileFunction, TileFunction cancelTileFunction);

    // Registers the tile and hands it the cached data, or asks the host when there is none. A tile
    // that asked before is only given its new callback.
    void fetchTile(const OverscaledTileID& id, DataCallback callback);
    // The tile no longer needs data it has not received; it stays registered.
    void cancelTile(const OverscaledTileID& id);
    // Withdraws the tile; the data of its canonical tile is forgotten with the last one.
    void removeTile(const OverscaledTileID& id);
    // Hands the data to every tile of the canonical tile and keeps it; dropped when none waits.
    void setTileData(const CanonicalTileID& id, const GeoJSON& data);

    // Forgets the data of the canonical tile and asks the host again when a tile still shows it.
    void invalidateTile(const CanonicalTileID& id);
    // The same for every canonical tile in use that overlaps the bounds.
    void invalidateRegion(const LatLngBounds& bounds);

private:
    struct Entry {
        std::uint8_t overscaledZ;
        std::int16_t wrap;
        DataCallback callback;
    };
    struct Hash {
        std::size_t operator()(const CanonicalTileID& id) const noexcept;
    };

    void invalidate(const CanonicalTileID& id);

    TileFunction fetchTileFunction_;
    TileFunction cancelTileFunction_;
    boost::unordered_flat_map<CanonicalTileID, std::vector<Entry>, Hash> tileCallbackMap_;
    std::map<CanonicalTileID, std::unique_ptr<GeoJSON>> dataCache_;
    std::mutex mutex_;
};

} // namespace vlr
