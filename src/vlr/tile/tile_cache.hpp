#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/util/tile_id.hpp>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vlr {

class Tile;

// The renderable tiles a tile pyramid no longer shows, kept for when the view comes back: at most
// maxSize of them, the oldest added leaving first. Tiles that leave (evicted, refused, cleared) are
// cancelled and destroyed later on the pool, since a tile's worker, buckets and layout result are
// costly to tear down; the destructor waits for every such release. Render thread, except the
// release tasks.
class TileCache {
public:
    explicit TileCache(SchedulerHandle threadPool);
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;
    ~TileCache();

    // Evicts the oldest tiles beyond the new size.
    void setSize(std::size_t size);
    std::size_t getMaxSize() const { return maxSize_; }

    // A tile that is not renderable, or one offered under an id already cached, is released
    // instead; the id becomes the newest either way.
    void add(const OverscaledTileID& id, std::unique_ptr<Tile> tile);
    // The tile cached under the id, taken out and not cancelled; null when absent.
    std::unique_ptr<Tile> pop(const OverscaledTileID& id);
    // Null when absent.
    Tile* get(const OverscaledTileID& id) const;
    bool has(const OverscaledTileID& id) const { return tiles_.contains(id); }
    std::size_t size() const { return tiles_.size(); }
    // Releases every cached tile.
    void clear();

    // Hands every tile released since the last call to one task on the pool.
    void deferPendingReleases();

private:
    void release(std::unique_ptr<Tile> tile);
    void evictOldest();

    std::map<OverscaledTileID, std::unique_ptr<Tile>> tiles_;
    std::list<OverscaledTileID> orderedKeys_;
    SchedulerHandle threadPool_;
    std::vector<std::unique_ptr<Tile>> pendingReleases_;
    std::size_t outstandingReleases_ = 0;
    std::mutex mutex_;
    std::condition_variable condition_;
    std::size_t maxSize_ = 0;
};

} // namespace vlr
