#pragma once

#include <vlr/storage/offline_region.hpp>
#include <vlr/storage/offline_region_definition.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>
#include <vlr/util/tile_cover.hpp>
#include <vlr/util/tileset.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace vlr {

class AsyncRequest;
class FileSource;
class OfflineDatabase;
class TileServerOptions;

namespace style {
class Source;
} // namespace style

namespace detail {

// The tiles of one tiled source over the region's covering zooms, made one at a time, so that a
// large region costs no more memory than the tiles in flight.
class TileWalk {
public:
    TileWalk(const OfflineRegionDefinition& definition, std::pair<std::uint8_t, std::uint8_t> zooms,
             std::string urlTemplate, float pixelRatio, Resource::TileScheme scheme, std::uint64_t counted);

    bool done() const { return !next_; }
    Resource take();

    // The tiles the walk was counted for, and those it has made.
    std::uint64_t counted() const { return counted_; }
    std::uint64_t walked() const { return walked_; }

private:
    void advance();

    const OfflineRegionDefinition* definition_;
    unsigned z_;
    unsigned last_;
    std::string urlTemplate_;
    float pixelRatio_;
    Resource::TileScheme scheme_;
    std::optional<util::TileCover> cover_;
    std::optional<Resource> next_;
    std::uint64_t counted_;
    std::uint64_t walked_ = 0;
};

} // namespace detail

// Fills one offline region: requests its style and everything the style needs within the region
// through the network file source, stores the answers linked to the region and reports progress.
// Database thread; owned by the database file source, which outlives it with the database and the
// network source.
class OfflineDownload {
public:
    OfflineDownload(std::int64_t id, OfflineRegionDefinition definition, OfflineDatabase& database,
                    FileSource& onlineFileSource);
    OfflineDownload(const OfflineDownload&) = delete;
    OfflineDownload& operator=(const OfflineDownload&) = delete;
    ~OfflineDownload();

    // Nothing installs the observer that ignores everything.
    void setObserver(std::unique_ptr<OfflineRegionObserver> observer);
    void setState(OfflineRegionDownloadState state);
    // Live while active; read from the database while inactive.
    OfflineRegionStatus getStatus();

private:
    using Callback = std::function<void(const Response&)>;
    using QueueEntry = std::variant<Resource, detail::TileWalk>;

    void activateDownload();
    void deactivateDownload();
    void continueDownload();
    bool flushBuffer();

    void handleStyle(const Response& response);
    void handleTileJSON(const Response& response, const std::string& url, std::uint8_t type,
                        std::uint16_t tileSize);
    void handleSource(const style::Source& source, const TileServerOptions& options);
    void requestTiledSource(const std::variant<std::string, Tileset>& urlOrTileset, std::uint8_t type,
                            std::uint16_t tileSize, const TileServerOptions& options);
    void queueTiles(std::uint8_t type, std::uint16_t tileSize, const Tileset& tileset);
    void queueResource(Resource resource);
    bool queueEmpty();
    Resource takeFromQueue();

    void ensureResource(Resource resource, Callback callback = {});
    void onWorkTask(std::list<std::unique_ptr<AsyncRequest>>::iterator entry, const Resource& resource,
                    const Callback& callback);
    void onNetworkResponse(std::list<std::unique_ptr<AsyncRequest>>::iterator entry, const Resource& resource,
                           const Callback& callback, const Response& response);
    void markStored(const Resource& resource, std::uint64_t size);
    void tileLimitReached();

    std::uint64_t tileCount(std::uint8_t type, std::uint16_t tileSize, const Tileset& tileset) const;
    void tiledSourceStatus(OfflineRegionStatus& status,
                           const std::variant<std::string, Tileset>& urlOrTileset, std::uint8_t type,
                           std::uint16_t tileSize);

    std::int64_t id_;
    OfflineRegionDefinition definition_;
    OfflineDatabase& database_;
    FileSource& onlineFileSource_;
    OfflineRegionStatus status_;
    std::unique_ptr<OfflineRegionObserver> observer_;
    std::list<std::unique_ptr<AsyncRequest>> requests_;
    std::set<std::string> awaitedSourceURLs_;
    std::deque<QueueEntry> queue_;
    std::list<Resource> alreadyStored_;
    std::list<std::pair<Resource, Response>> answerBuffer_;
};

} // namespace vlr
