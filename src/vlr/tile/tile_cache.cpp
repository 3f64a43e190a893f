/*
 * Keeps tiles in a map for lookup and their ids in a list from oldest to newest, the two changed
 * together. Tiles that leave other than by pop go through release, which cancels them and parks
 * them until deferPendingReleases moves them into a pool task. The mutex guards the count of
 * unfinished tasks, which the destructor waits on.
 */
#include <vlr/tile/tile_cache.hpp>

#include <vlr/tile/tile.hpp>

#include <algorithm>
#include <utility>

namespace vlr {

TileCache::TileCache(SchedulerHandle threadPool)
    : threadPool_(std::move(threadPool)) {}

TileCache::~TileCache() {
    clear();
    // Nothing is left to carry them to the pool once the cache is going.
    while (!pendingReleases_.empty()) {
        pendingReleases_.pop_back();
    }
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return outstandingReleases_ == 0; });
}

void TileCache::setSize(std::size_t size) {
    maxSize_ = size;
    while (orderedKeys_.size() > maxSize_) {
        evictOldest();
    }
}

void TileCache::add(const OverscaledTileID& id, std::unique_ptr<Tile> tile) {
    if (!tile) {
        return;
    }
    // The size starts at 0, so nothing is cached until setSize raises it.
    if (!tile->isRenderable() || maxSize_ == 0) {
        release(std::move(tile));
        return;
    }
    // The cached tile stays and the offered one goes; only the order changes. With size 2, adding
    // A, B and A again leaves the order B, A, so adding C evicts B.
    if (auto found = tiles_.find(id); found != tiles_.end()) {
        release(std::move(tile));
        orderedKeys_.remove(id);
    } else {
        tiles_.emplace(id, std::move(tile));
    }
    orderedKeys_.push_back(id);
    if (orderedKeys_.size() > maxSize_) {
        evictOldest();
    }
}

std::unique_ptr<Tile> TileCache::pop(const OverscaledTileID& id) {
    auto found = tiles_.find(id);
    if (found == tiles_.end()) {
        return nullptr;
    }
    std::unique_ptr<Tile> tile = std::move(found->second);
    tiles_.erase(found);
    orderedKeys_.remove(id);
    return tile;
}

Tile* TileCache::get(const OverscaledTileID& id) const {
    auto found = tiles_.find(id);
    return found == tiles_.end() ? nullptr : found->second.get();
}

void TileCache::clear() {
    for (auto& [id, tile] : tiles_) {
        release(std::move(tile));
    }
    tiles_.clear();
    orderedKeys_.clear();
}

void TileCache::deferPendingReleases() {
    if (pendingReleases_.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++outstandingReleases_;
    }
    // Shared owners, so that the task holding them can be copied.
    std::vector<std::shared_ptr<Tile>> tiles;
    tiles.reserve(pendingReleases_.size());
    for (auto& tile : pendingReleases_) {
        tiles.emplace_back(std::move(tile));
    }
    pendingReleases_.clear();
    threadPool_.schedule([this, tiles = std::move(tiles)]() mutable {
        // The tiles go before the count drops, or the destructor could return while they still
        // exist. Notifying under the lock keeps the condition variable alive until the call is
        // done.
        tiles.clear();
        std::lock_guard lock(mutex_);
        --outstandingReleases_;
        condition_.notify_all();
    });
}

void TileCache::release(std::unique_ptr<Tile> tile) {
    tile->cancel();
    pendingReleases_.push_back(std::move(tile));
}

// The list must not be empty; both callers check that it is longer than maxSize_.
void TileCache::evictOldest() {
    const OverscaledTileID id = orderedKeys_.front();
    orderedKeys_.pop_front();
    if (auto found = tiles_.find(id); found != tiles_.end()) {
        std::unique_ptr<Tile> tile = std::move(found->second);
        tiles_.erase(found);
        release(std::move(tile));
    }
}

} // namespace vlr
