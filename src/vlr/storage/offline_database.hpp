/*
 * Keeps answers for tiles and other resources in one SQLite file that serves both as a
 * size-limited cache and as the store of downloaded regions. Rows linked to a region are exempt
 * from eviction; the unlinked ones make up the ambient cache. Single answers come in through
 * put(), which makes room first, while downloads come in through putRegionResource(), which stores
 * without evicting and then links. Both share putInternal(), the prepared statements and two
 * running totals, the ambient size and the provider tile count, which are filled on first need and
 * adjusted from there.
 */
#pragma once

#include <vlr/storage/offline_region.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>
#include <vlr/storage/tile_server_options.hpp>
#include <vlr/util/expected.hpp>

#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace caskel::sqlite {
class Database;
class Statement;
} // namespace caskel::sqlite

namespace vlr {

// Leaves putRegionResource() as a real throw, past its catch-all, but comes back from
// mergeDatabase() as a captured error.
class CaskelTileLimitExceededException : public std::runtime_error {
public:
    CaskelTileLimitExceededException()
        : std::runtime_error("Caskel tile limit exceeded") {}
};

// The SQLite file of the ambient cache and the offline regions. Lives on the
// database file source's thread and is used only there. Failures are logged
// through one error policy, which removes a damaged file; operations then
// answer their error (or nothing), never throw, except that a damaged file
// that cannot be removed throws util::IOException.
class OfflineDatabase {
public:
    OfflineDatabase(std::string path, const TileServerOptions& tileServerOptions);
    OfflineDatabase(const OfflineDatabase&) = delete;
    OfflineDatabase& operator=(const OfflineDatabase&) = delete;
    ~OfflineDatabase();

    void changePath(const std::string& path);
    std::exception_ptr resetDatabase();
    std::exception_ptr pack();
    void reopenReadOnly(bool readOnly);
    void setAutopack(bool autopack) { autopack_ = autopack; }
    void setCaskelTileLimit(std::uint64_t limit) { caskelTileLimit_ = limit; }
    std::uint64_t getCaskelTileLimit() const { return caskelTileLimit_; }

    // Ambient cache.
    std::optional<Response> get(const Resource& resource);
    // (inserted, stored size)
    std::pair<bool, std::uint64_t> put(const Resource& resource, const Response& response);
    std::exception_ptr invalidateAmbientCache();
    std::exception_ptr clearAmbientCache();
    std::exception_ptr setMaximumAmbientCacheSize(std::uint64_t size);

    // Regions.
    Expected<std::vector<OfflineRegion>> listRegions();
    // An unknown id answers an empty optional, not an error.
    Expected<std::optional<OfflineRegion>> getRegion(std::int64_t id);
    Expected<OfflineRegionDefinition> getRegionDefinition(std::int64_t id);
    Expected<OfflineRegion> createRegion(const OfflineRegionDefinition& definition,
                                         const OfflineRegionMetadata& metadata);
    Expected<OfflineRegionMetadata> updateRegionMetadata(std::int64_t id,
                                                         const OfflineRegionMetadata& metadata);
    std::exception_ptr deleteRegion(OfflineRegion&& region);
    std::exception_ptr invalidateRegion(std::int64_t id);
    Expected<OfflineRegionStatus> getRegionCompletedStatus(std::int64_t id);
    Expected<std::vector<OfflineRegion>> mergeDatabase(const std::string& sidePath);

    // What downloads use.
    std::optional<std::pair<Response, std::uint64_t>> getRegionResource(const Resource& resource);
    std::optional<std::int64_t> hasRegionResource(const Resource& resource);
    // Stores and links a batch in one transaction. Throws
    // CaskelTileLimitExceededException, with nothing of the batch kept.
    void putRegionResource(std::int64_t regionID, const std::list<std::pair<Resource, Response>>& batch,
                           OfflineRegionStatus& status);
    void markUsedResources(std::int64_t regionID, const std::list<Resource>& resources);
    std::uint64_t caskelTileCount();
    bool isCaskelTileLimitReached(const Resource& resource);

private:
    // One reading of the file's page use. Later readings are compared with it, so it has to be
    // taken before the work that is to be measured. With 4096-byte pages, 100 pages and 10 of them
    // free, usedBytes is 90 * 4096 = 368640.
    struct SizeSnapshot {
        std::int64_t pageSize = 0;
        std::int64_t pageCount = 0;
        std::int64_t usedBytes = 0;
    };

    void initialize();
    void openAndMigrate();
    // db_ is null while no file is open, so this comes before direct use of db_.
    void ensureOpen() {
        if (!db_) {
            initialize();
        }
    }
    caskel::sqlite::Statement& getStatement(const char* sql);
    std::int64_t pragmaValue(const char* sql);
    void checkWritable() const;
    void vacuum();
    void removeExisting();
    void closeConnection();
    void handleError(const char* action);
    void handleError(const std::string& action);

    bool isDisabled();
    std::optional<std::pair<Response, std::uint64_t>> getTile(const Resource::TileData& tile);
    std::optional<std::pair<Response, std::uint64_t>> getResource(const Resource& resource);
    std::optional<std::int64_t> hasInternal(const Resource& resource);
    std::pair<bool, std::uint64_t> putInternal(const Resource& resource, const Response& response,
                                               bool evict);
    // False means that not enough could be removed; what was removed by then stays removed unless
    // the caller rolls back.
    bool evict(std::uint64_t neededFreeSize, const SizeSnapshot& snapshot);
    std::exception_ptr ambientCacheSize();
    bool markUsed(std::int64_t regionID, const Resource& resource);
    void checkMergeSource();

    SizeSnapshot sizeSnapshot();
    std::int64_t releasedSince(const SizeSnapshot& snapshot);
    std::int64_t growthSince(const SizeSnapshot& snapshot);
    void addGrowth(const SizeSnapshot& snapshot);

    std::string path_;
    // Declared before statements_, so that the prepared statements are destroyed ahead of the
    // connection they belong to.
    std::unique_ptr<caskel::sqlite::Database> db_;
    // Keyed by the address of each statement's constant text.
    std::map<const char*, std::unique_ptr<caskel::sqlite::Statement>> statements_;
    // 50 MiB, or 52428800 bytes. Zero turns the cache off while there are no regions.
    std::uint64_t maximumAmbientCacheSize_ = 50 * 1024 * 1024;
    std::uint64_t caskelTileLimit_ = 6000;
    // Empty means unknown, and the next caskelTileCount() asks the file.
    std::optional<std::uint64_t> caskelTileCount_;
    TileServerOptions tileServerOptions_;
    // An estimate for the rows in no region: first summed from column lengths, then moved by page
    // growth. Empty until it is needed.
    std::optional<std::uint64_t> currentAmbientCacheSize_;
    bool autopack_ = true;
    bool readOnly_ = false;
};

} // namespace vlr
