/*
 * Routes data between the host's functions and the tiles registered for a canonical tile:
 * fetchTile registers a tile and asks the host, setTileData passes the answer on and caches it,
 * and removeTile drops the registration, and the cached data with the last one. Data is cached
 * only for canonical tiles that have a registered tile. The methods that enter from outside hold
 * one mutex throughout, also while callbacks and the host's functions run, so none of these may
 * call the loader back on the same thread.
 */
#include <vlr/tile/custom_tile_loader.hpp>

#include <algorithm>

namespace vlr {

std::size_t CustomTileLoader::Hash::operator()(const CanonicalTileID& id) const noexcept {
    std::uint64_t h = std::uint64_t(id.x) + 0x9e3779b9;
    // Shifting the bits so far into each step makes the order of the coordinates count, so swapped
    // x and y do not cancel out as in a plain xor.
    h ^= std::uint64_t(id.y) + 0x9e3779b9 + (h << 6) + (h >> 2);
    h ^= std::uint64_t(id.z) + 0x9e3779b9 + (h << 6) + (h >> 2);
    return std::size_t(h);
}

CustomTileLoader::CustomTileLoader(TileFunction fetchTileFunction, TileFunction cancelTileFunction)
    : fetchTileFunction_(std::move(fetchTileFunction))
    , cancelTileFunction_(std::move(cancelTileFunction)) {}

void CustomTileLoader::fetchTile(const OverscaledTileID& id, DataCallback callback) {
    std::lock_guard lock(mutex_);
    const CanonicalTileID& canonical = id.canonical;
    const auto cached = dataCache_.find(canonical);
    const bool hasData = cached != dataCache_.end();
    // This has to come before the callback is moved into an entry below. A tile that is already
    // registered gets the cached data again.
    if (hasData) {
        callback(*cached->second);
    }
    auto& entries = tileCallbackMap_[canonical];
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.overscaledZ == id.overscaledZ && entry.wrap == id.wrap;
    });
    if (same != entries.end()) {
        same->callback = std::move(callback);
        return;
    }
    entries.push_back({id.overscaledZ, id.wrap, std::move(callback)});
    // A second tile of the same canonical id asks the host again as long as no data is cached.
    if (!hasData && fetchTileFunction_) {
        fetchTileFunction_(canonical);
    }
}

void CustomTileLoader::cancelTile(const OverscaledTileID& id) {
    std::lock_guard lock(mutex_);
    if (tileCallbackMap_.contains(id.canonical) && cancelTileFunction_) {
        cancelTileFunction_(id.canonical);
    }
}

void CustomTileLoader::removeTile(const OverscaledTileID& id) {
    std::lock_guard lock(mutex_);
    const auto found = tileCallbackMap_.find(id.canonical);
    if (found == tileCallbackMap_.end()) {
        return;
    }
    auto& entries = found->second;
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.overscaledZ == id.overscaledZ && e.wrap == id.wrap;
    });
    if (entry != entries.end()) {
        entries.erase(entry);
        if (cancelTileFunction_) {
            cancelTileFunction_(id.canonical);
        }
    }
    if (entries.empty()) {
        tileCallbackMap_.erase(found);
        dataCache_.erase(id.canonical);
    }
}

void CustomTileLoader::setTileData(const CanonicalTileID& id, const GeoJSON& data) {
    std::lock_guard lock(mutex_);
    const auto found = tileCallbackMap_.find(id);
    if (found == tileCallbackMap_.end()) {
        return;
    }
    auto stored = std::make_unique<GeoJSON>(data);
    for (const auto& entry : found->second) {
        if (entry.callback) {
            entry.callback(*stored);
        }
    }
    dataCache_[id] = std::move(stored);
}

// The caller already holds the mutex, which one thread cannot lock twice. The tiles stay
// registered, so the host's new answer reaches them through setTileData.
void CustomTileLoader::invalidate(const CanonicalTileID& id) {
    dataCache_.erase(id);
    if (fetchTileFunction_) {
        fetchTileFunction_(id);
    }
}

void CustomTileLoader::invalidateTile(const CanonicalTileID& id) {
    std::lock_guard lock(mutex_);
    if (tileCallbackMap_.contains(id)) {
        invalidate(id);
    } else {
        dataCache_.erase(id);
    }
}

void CustomTileLoader::invalidateRegion(const LatLngBounds& bounds) {
    std::lock_guard lock(mutex_);
    // Ordered, so that the host is asked in the same order on every run.
    std::vector<CanonicalTileID> overlapping;
    for (const auto& [id, entries] : tileCallbackMap_) {
        const LatLngBounds tile(id);
        // The comparisons are strict: a tile that only shares an edge with the bounds is not asked
        // for again.
        if (tile.west() < bounds.east() && tile.east() > bounds.west() && tile.south() < bounds.north() &&
            tile.north() > bounds.south()) {
            overlapping.push_back(id);
        }
    }
    std::sort(overlapping.begin(), overlapping.end());
    for (const auto& id : overlapping) {
        invalidate(id);
    }
}

} // namespace vlr
