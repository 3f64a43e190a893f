// The ambient cache of the offline database: single answers, eviction and
// the size estimate.
#include <vlr/storage/offline_database.hpp>

#include <vlr/storage/sqlite3.hpp>
#include <vlr/util/compression.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>

namespace vlr {

namespace sql = caskel::sqlite;

namespace {

// The tile key fills ?2 to ?6 in the order of bindTileKey(), so a change to the numbering must
// change the first index passed there too.
constexpr const char* touchTileSQL = "UPDATE tiles SET accessed = ?1 WHERE url_template = ?2 AND pixel_ratio "
                                     "= ?3 AND x = ?4 AND y = ?5 AND z = ?6";
constexpr const char* selectTileSQL =
    "SELECT etag, expires, must_revalidate, modified, data, compressed FROM tiles "
    "WHERE url_template = ?1 AND pixel_ratio = ?2 AND x = ?3 AND y = ?4 AND z = ?5";
constexpr const char* touchResourceSQL = "UPDATE resources SET accessed = ?1 WHERE url = ?2";
constexpr const char* selectResourceSQL =
    "SELECT etag, expires, must_revalidate, modified, data, compressed FROM resources WHERE url = ?";
// length() counts the bytes of a blob and gives NULL for a row stored without content.
constexpr const char* tileLengthSQL = "SELECT length(data) FROM tiles WHERE url_template = ?1 AND "
                                      "pixel_ratio = ?2 AND x = ?3 AND y = ?4 AND z = ?5";
constexpr const char* resourceLengthSQL = "SELECT length(data) FROM resources WHERE url = ?";

// Leaves data and etag alone, since a not-modified answer brings no new body; the access time and
// the freshness columns are all that change.
constexpr const char* refreshTileSQL =
    "UPDATE tiles SET accessed = ?1, expires = ?2, must_revalidate = ?3 "
    "WHERE url_template = ?4 AND pixel_ratio = ?5 AND x = ?6 AND y = ?7 AND z = ?8";
constexpr const char* updateTileSQL =
    "UPDATE tiles SET modified = ?1, etag = ?2, expires = ?3, must_revalidate = ?4, accessed = ?5, data = "
    "?6, "
    "compressed = ?7 WHERE url_template = ?8 AND pixel_ratio = ?9 AND x = ?10 AND y = ?11 AND z = ?12";
constexpr const char* insertTileSQL =
    "INSERT INTO tiles (url_template, pixel_ratio, x, y, z, modified, must_revalidate, etag, expires, "
    "accessed, "
    "data, compressed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char* refreshResourceSQL =
    "UPDATE resources SET accessed = ?1, expires = ?2, must_revalidate = ?3 WHERE url = ?4";
constexpr const char* updateResourceSQL =
    "UPDATE resources SET kind = ?1, etag = ?2, expires = ?3, must_revalidate = ?4, modified = ?5, "
    "accessed = ?6, data = ?7, compressed = ?8 WHERE url = ?9";
constexpr const char* insertResourceSQL =
    "INSERT INTO resources (url, kind, etag, expires, must_revalidate, modified, accessed, data, compressed) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// Takes the ?1 least recently used rows of both tables together and answers the latest access time
// among them. The LEFT JOIN with IS NULL keeps rows that belong to a region out, and the ORDER BY
// and LIMIT apply to the whole union. With no such row left, max() gives NULL, which evict() reads
// as nothing to remove.
constexpr const char* evictionThresholdSQL =
    "SELECT max(accessed) FROM ("
    "SELECT accessed FROM resources LEFT JOIN region_resources ON resource_id = resources.id "
    "WHERE resource_id IS NULL "
    "UNION ALL "
    "SELECT accessed FROM tiles LEFT JOIN region_tiles ON tile_id = tiles.id WHERE tile_id IS NULL "
    "ORDER BY accessed ASC LIMIT ?1)";
// Deletes by time and not by a list of ids, so rows that share the threshold go as well and a
// round can exceed its batch. With access times 10, 20 and 20 and a batch of 2, the threshold is
// 20 and all three rows go.
constexpr const char* evictResourcesSQL =
    "DELETE FROM resources WHERE id IN (SELECT id FROM resources LEFT JOIN region_resources "
    "ON resource_id = resources.id WHERE resource_id IS NULL AND accessed <= ?1)";
constexpr const char* evictTilesSQL =
    "DELETE FROM tiles WHERE id IN (SELECT id FROM tiles LEFT JOIN region_tiles "
    "ON tile_id = tiles.id WHERE tile_id IS NULL AND accessed <= ?1)";

// The inner IFNULL calls keep one NULL column from turning the sum of its row into NULL; the outer
// ones give 0 for a table without unlinked rows. LENGTH of a number counts its digits as text, and
// indexes and page overhead are left out, so the result approximates the space in the file.
constexpr const char* ambientSizeSQL =
    "SELECT "
    "(SELECT IFNULL(SUM(IFNULL(LENGTH(data), 0) + IFNULL(LENGTH(id), 0) + IFNULL(LENGTH(url_template), 0) + "
    "IFNULL(LENGTH(pixel_ratio), 0) + IFNULL(LENGTH(x), 0) + IFNULL(LENGTH(y), 0) + IFNULL(LENGTH(z), 0) + "
    "IFNULL(LENGTH(expires), 0) + IFNULL(LENGTH(modified), 0) + IFNULL(LENGTH(etag), 0) + "
    "IFNULL(LENGTH(compressed), 0) + IFNULL(LENGTH(accessed), 0) + IFNULL(LENGTH(must_revalidate), 0)), 0) "
    "FROM tiles LEFT JOIN region_tiles ON tile_id = tiles.id WHERE tile_id IS NULL) + "
    "(SELECT IFNULL(SUM(IFNULL(LENGTH(data), 0) + IFNULL(LENGTH(id), 0) + IFNULL(LENGTH(url), 0) + "
    "IFNULL(LENGTH(kind), 0) + IFNULL(LENGTH(expires), 0) + IFNULL(LENGTH(modified), 0) + "
    "IFNULL(LENGTH(etag), 0) + IFNULL(LENGTH(compressed), 0) + IFNULL(LENGTH(accessed), 0) + "
    "IFNULL(LENGTH(must_revalidate), 0)), 0) "
    "FROM resources LEFT JOIN region_resources ON resource_id = resources.id WHERE resource_id IS NULL)";

constexpr const char* pageSizeSQL = "PRAGMA page_size";
constexpr const char* pageCountSQL = "PRAGMA page_count";
constexpr const char* freelistCountSQL = "PRAGMA freelist_count";

// Small rounds keep eviction close to what is needed, because evict() measures the released space
// after each one.
constexpr std::int64_t evictionBatch = 50;

// The access time is bookkeeping: a file that cannot be written (opened
// read-only, or full) still answers what it holds.
template <class Touch> void touchAccessed(Touch&& touch) {
    try {
        touch();
    } catch (const sql::Exception& error) {
        const bool unwritable =
            (error.code == sql::ReadOnlyCode && error.extendedCode != 4) || error.code == 13;
        // Other errors, such as a damaged file, must still reach the caller's handler.
        if (!unwritable) {
            throw;
        }
    }
}

// A resource of kind Tile without tile data has no key for the tiles table, so it is stored and
// looked up by URL like the other kinds.
bool isTile(const Resource& resource) {
    return resource.kind == Resource::Kind::Tile && resource.tileData;
}

// Fills five consecutive parameters from first on: with first = 4 the template goes to ?4 and z to
// ?8. Statements using it must number the key in this order.
void bindTileKey(sql::Query& query, int first, const Resource::TileData& tile) {
    query.bind(first, tile.urlTemplate);
    query.bind(first + 1, tile.pixelRatio);
    query.bind(first + 2, tile.x);
    query.bind(first + 3, tile.y);
    query.bind(first + 4, tile.z);
}

// Reads the row of a look-up: etag, expires, must_revalidate, modified, data, compressed.
std::pair<Response, std::uint64_t> readAnswer(sql::Query& query) {
    Response response;
    response.etag = query.get<std::optional<std::string>>(0);
    response.expires = query.get<std::optional<Timestamp>>(1);
    response.mustRevalidate = query.get<bool>(2);
    response.modified = query.get<std::optional<Timestamp>>(3);
    std::optional<std::string> data = query.get<std::optional<std::string>>(4);
    // Counts the bytes as stored, so for a compressed row it is smaller than the body handed out.
    std::uint64_t size = 0;
    // NULL marks an answer without content, while an empty blob gives an empty body. bindData in
    // putInternal() writes the same distinction.
    if (!data) {
        response.noContent = true;
    } else {
        size = data->size();
        if (query.get<bool>(5)) {
            // Capped: a stored blob is no more trusted than a download.
            response.data = std::make_shared<const std::string>(util::decompress(*data, 47));
        } else {
            response.data = std::make_shared<const std::string>(std::move(*data));
        }
    }
    return {std::move(response), size};
}

} // namespace

// At a limit of zero the cache still works while regions exist, as their rows live in the same
// tables. Regions are listed only in that case, which spares the usual path a query. If listing
// fails, the cache counts as disabled.
bool OfflineDatabase::isDisabled() {
    if (maximumAmbientCacheSize_ != 0) {
        return false;
    }
    const auto regions = listRegions();
    return !regions || regions->empty();
}

// An empty result can mean a disabled cache, a missing row or a failed read; the last of these is
// also passed to handleError().
std::optional<Response> OfflineDatabase::get(const Resource& resource) {
    try {
        if (isDisabled()) {
            return std::nullopt;
        }
        auto result = isTile(resource) ? getTile(*resource.tileData) : getResource(resource);
        if (!result) {
            return std::nullopt;
        }
        return std::move(result->first);
    } catch (...) {
        handleError("read resource");
        return std::nullopt;
    }
}

std::optional<std::pair<Response, std::uint64_t>> OfflineDatabase::getTile(const Resource::TileData& tile) {
    if (!readOnly_) {
        // The touch runs before the look-up and simply changes no row on a miss. Its Query ends
        // with the lambda, before the select starts. The time written here decides how soon
        // evict() reaches the row.
        touchAccessed([&] {
            sql::Query touch(getStatement(touchTileSQL));
            touch.bind(1, util::now());
            bindTileKey(touch, 2, tile);
            touch.run();
        });
    }
    sql::Query query(getStatement(selectTileSQL));
    bindTileKey(query, 1, tile);
    if (!query.run()) {
        return std::nullopt;
    }
    return readAnswer(query);
}

// Works like getTile(), with the URL as the whole key.
std::optional<std::pair<Response, std::uint64_t>> OfflineDatabase::getResource(const Resource& resource) {
    if (!readOnly_) {
        touchAccessed([&] {
            sql::Query touch(getStatement(touchResourceSQL));
            touch.bind(1, util::now());
            touch.bind(2, resource.url);
            touch.run();
        });
    }
    sql::Query query(getStatement(selectResourceSQL));
    query.bind(1, resource.url);
    if (!query.run()) {
        return std::nullopt;
    }
    return readAnswer(query);
}

// Asks for the length alone, so the body is not loaded. A missing row and a row without content
// both answer nullopt.
std::optional<std::int64_t> OfflineDatabase::hasInternal(const Resource& resource) {
    sql::Query query(getStatement(isTile(resource) ? tileLengthSQL : resourceLengthSQL));
    if (isTile(resource)) {
        bindTileKey(query, 1, *resource.tileData);
    } else {
        query.bind(1, resource.url);
    }
    if (!query.run()) {
        return std::nullopt;
    }
    return query.get<std::optional<std::int64_t>>(0);
}

std::pair<bool, std::uint64_t> OfflineDatabase::put(const Resource& resource, const Response& response) {
    if (readOnly_) {
        return {false, 0};
    }
    try {
        ensureOpen();
        if (isDisabled()) {
            return {false, 0};
        }
        // Immediate mode takes SQLite's write lock at the start. The size queries below read
        // before anything is written, and a transaction that begins as a reader could fail later
        // when it tries to become a writer.
        sql::Transaction transaction(*db_, sql::TransactionMode::Immediate);
        auto result = putInternal(resource, response, true);
        // When no room can be made, putInternal() returns instead of throwing, so this commit
        // keeps the evictions done so far.
        transaction.commit();
        return result;
    } catch (...) {
        handleError("write resource");
        return {false, 0};
    }
}

// The transaction belongs to the caller. evict_ is true for ambient writes, and false for region
// downloads, which the cache limit must not turn away. Answers whether a new row was made and the
// size of the body as stored.
std::pair<bool, std::uint64_t> OfflineDatabase::putInternal(const Resource& resource,
                                                            const Response& response, bool evict_) {
    checkWritable();
    // An error is not stored, so whatever an earlier answer left in the row remains available.
    if (response.error) {
        return {false, 0};
    }

    std::string compressed;
    bool useCompressed = false;
    std::uint64_t size = 0;
    if (response.data) {
        compressed = util::compress(*response.data);
        // The smaller form wins. A body of 1000 bytes that packs to 400 is stored packed with size
        // 400; one that would grow to 1010 is stored as it is with size 1000. On a tie the plain
        // form is kept, which saves unpacking it later.
        useCompressed = compressed.size() < response.data->size();
        size = useCompressed ? compressed.size() : response.data->size();
    }

    SizeSnapshot snapshot;
    // The snapshot is taken ahead of the eviction, so that addGrowth() at the end sets the freed
    // pages off against the newly used ones.
    if (evict_) {
        snapshot = sizeSnapshot();
        if (!evict(size, snapshot)) {
            Log::Info(Event::Database, "Unable to make space for entry");
            return {false, 0};
        }
    }

    // Fills two neighbouring parameters, the data and its compressed flag, which therefore must
    // stay adjacent in the statements. No content becomes NULL, and an answer that merely lacks a
    // body becomes an empty blob, so that readAnswer() can tell them apart.
    const auto bindData = [&](sql::Query& query, int dataOffset) {
        if (response.noContent) {
            query.bind(dataOffset, nullptr);
            query.bind(dataOffset + 1, false);
        } else if (!response.data) {
            query.bindBlob(dataOffset, "", 0, false);
            query.bind(dataOffset + 1, false);
        } else {
            query.bindBlob(dataOffset, useCompressed ? compressed : *response.data, false);
            query.bind(dataOffset + 1, useCompressed);
        }
    };

    const Timestamp now = util::now();
    bool inserted = false;
    if (isTile(resource)) {
        const auto& tile = *resource.tileData;
        // Extends the life of an existing row. If the row has gone in the meantime, nothing is
        // updated and nothing is inserted, as there is no body to store.
        if (response.notModified) {
            sql::Query refresh(getStatement(refreshTileSQL));
            refresh.bind(1, now);
            refresh.bind(2, response.expires);
            refresh.bind(3, response.mustRevalidate);
            bindTileKey(refresh, 4, tile);
            refresh.run();
        } else {
            std::uint64_t changed = 0;
            {
                // The inner block ends this Query before the insert begins; the number of changed
                // rows is carried out of it.
                sql::Query update(getStatement(updateTileSQL));
                update.bind(1, response.modified);
                update.bind(2, response.etag);
                update.bind(3, response.expires);
                update.bind(4, response.mustRevalidate);
                update.bind(5, now);
                bindData(update, 6);
                bindTileKey(update, 8, tile);
                update.run();
                changed = update.changes();
            }
            // No row had this key, so one is added. Updating first keeps the id of an existing
            // row, and with it the region links that refer to that id.
            if (changed == 0) {
                sql::Query insert(getStatement(insertTileSQL));
                bindTileKey(insert, 1, tile);
                insert.bind(6, response.modified);
                insert.bind(7, response.mustRevalidate);
                insert.bind(8, response.etag);
                insert.bind(9, response.expires);
                insert.bind(10, now);
                bindData(insert, 11);
                insert.run();
                inserted = true;
            }
        }
    } else {
        // The resources table follows the same steps as the tiles: refresh, or else update and
        // insert if nothing was updated. The kind is rewritten on update too, since the URL alone
        // identifies the row.
        if (response.notModified) {
            sql::Query refresh(getStatement(refreshResourceSQL));
            refresh.bind(1, now);
            refresh.bind(2, response.expires);
            refresh.bind(3, response.mustRevalidate);
            refresh.bind(4, resource.url);
            refresh.run();
        } else {
            std::uint64_t changed = 0;
            {
                sql::Query update(getStatement(updateResourceSQL));
                update.bind(1, static_cast<int>(resource.kind));
                update.bind(2, response.etag);
                update.bind(3, response.expires);
                update.bind(4, response.mustRevalidate);
                update.bind(5, response.modified);
                update.bind(6, now);
                bindData(update, 7);
                update.bind(9, resource.url);
                update.run();
                changed = update.changes();
            }
            if (changed == 0) {
                sql::Query insert(getStatement(insertResourceSQL));
                insert.bind(1, resource.url);
                insert.bind(2, static_cast<int>(resource.kind));
                insert.bind(3, response.etag);
                insert.bind(4, response.expires);
                insert.bind(5, response.mustRevalidate);
                insert.bind(6, response.modified);
                insert.bind(7, now);
                bindData(insert, 8);
                insert.run();
                inserted = true;
            }
        }
    }

    // Downloads skip this, because the estimate is meant for rows that belong to no region.
    if (evict_ && currentAmbientCacheSize_) {
        addGrowth(snapshot);
    }
    return {inserted, size};
}

OfflineDatabase::SizeSnapshot OfflineDatabase::sizeSnapshot() {
    SizeSnapshot snapshot;
    snapshot.pageSize = pragmaValue(pageSizeSQL);
    snapshot.pageCount = pragmaValue(pageCountSQL);
    // Pages on the free list belong to the file but hold no data; SQLite reuses them before the
    // file grows, so they don't count as used.
    snapshot.usedBytes = snapshot.pageSize * (snapshot.pageCount - pragmaValue(freelistCountSQL));
    return snapshot;
}

// Reads only the free list anew and takes the page count from the snapshot, which suits deletions
// that move pages to that list. With 100 pages of 4096 bytes and the free list going from 10 to
// 25, 15 pages or 61440 bytes were released. A free list that shrank gives 0 rather than a
// negative number.
std::int64_t OfflineDatabase::releasedSince(const SizeSnapshot& snapshot) {
    const std::int64_t released =
        snapshot.usedBytes - snapshot.pageSize * (snapshot.pageCount - pragmaValue(freelistCountSQL));
    return std::max<std::int64_t>(released, 0);
}

// Unlike releasedSince(), this reads the page count anew, so it still holds after the file has
// grown or been packed, and it may be negative. Going from 90 used pages to 97 at 4096 bytes gives
// 28672.
std::int64_t OfflineDatabase::growthSince(const SizeSnapshot& snapshot) {
    const std::int64_t pageCount = pragmaValue(pageCountSQL);
    const std::int64_t freelist = pragmaValue(freelistCountSQL);
    return snapshot.pageSize * (pageCount - freelist) - snapshot.usedBytes;
}

// The size must be known already, as the optional is read without a check. The sum is held at 0
// because a negative one would turn into a huge unsigned value and make the cache look full.
void OfflineDatabase::addGrowth(const SizeSnapshot& snapshot) {
    const std::int64_t size = static_cast<std::int64_t>(*currentAmbientCacheSize_) + growthSince(snapshot);
    currentAmbientCacheSize_ = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
}

// Removes the oldest unlinked rows until the current size, the needed bytes and one spare page fit
// the limit. With a limit of 52428800, a size of 52420000, 10000 bytes needed and 4096-byte pages,
// the start is 52434096, so two released pages (8192 bytes) bring it down to 52425904 and the loop
// ends.
bool OfflineDatabase::evict(std::uint64_t neededFreeSize, const SizeSnapshot& snapshot) {
    checkWritable();
    // If the size can't be determined the cache is taken to be full, so that eviction still
    // happens instead of letting the file grow.
    const std::uint64_t current =
        ambientCacheSize() ? maximumAmbientCacheSize_ : currentAmbientCacheSize_.value_or(0);
    const std::uint64_t start = current + neededFreeSize + static_cast<std::uint64_t>(snapshot.pageSize);
    std::uint64_t estimate = start;
    while (estimate > maximumAmbientCacheSize_) {
        std::optional<std::int64_t> threshold;
        {
            sql::Query query(getStatement(evictionThresholdSQL));
            query.bind(1, evictionBatch);
            if (query.run()) {
                threshold = query.get<std::optional<std::int64_t>>(0);
            }
        }
        // What remains belongs to regions, so no further space can be won.
        if (!threshold) {
            return false;
        }
        std::uint64_t removed = 0;
        for (const char* text : {evictResourcesSQL, evictTilesSQL}) {
            sql::Query query(getStatement(text));
            query.bind(1, *threshold);
            query.run();
            removed += query.changes();
        }
        const auto released = static_cast<std::uint64_t>(releasedSince(snapshot));
        // The released bytes are counted from the snapshot and not from the previous round, so
        // they are taken off start. Taking them off estimate would count earlier rounds twice.
        estimate = start > released ? start - released : 0;
        // Without this exit, a round that deletes nothing would leave the estimate unchanged and
        // repeat for ever.
        if (removed == 0) {
            return false;
        }
    }
    return true;
}

// Answers null once currentAmbientCacheSize_ is set. The full sum over both tables is costly, so
// it runs while the value is empty, and later changes go through addGrowth().
std::exception_ptr OfflineDatabase::ambientCacheSize() {
    if (currentAmbientCacheSize_) {
        return nullptr;
    }
    try {
        sql::Query query(getStatement(ambientSizeSQL));
        query.run();
        currentAmbientCacheSize_ =
            static_cast<std::uint64_t>(std::max<std::int64_t>(query.get<std::int64_t>(0), 0));
        return nullptr;
    } catch (const sql::Exception&) {
        handleError("cannot get current ambient cache size");
        return std::current_exception();
    }
}

std::exception_ptr OfflineDatabase::setMaximumAmbientCacheSize(std::uint64_t size) {
    try {
        // The old limit stays in force if the current size can't be read, since the comparison
        // below needs it.
        if (auto error = ambientCacheSize()) {
            return error;
        }
        maximumAmbientCacheSize_ = size;
        if (size < *currentAmbientCacheSize_) {
            const SizeSnapshot snapshot = sizeSnapshot();
            // The result is ignored: the new limit holds even if the unlinked rows could not be
            // brought under it.
            evict(0, snapshot);
            if (autopack_) {
                vacuum();
            }
            // Comes after packing, so that the pages freed by both steps are reflected in the
            // estimate.
            addGrowth(snapshot);
        }
        return nullptr;
    } catch (...) {
        handleError("set maximum ambient cache size");
        return std::current_exception();
    }
}

std::exception_ptr OfflineDatabase::invalidateAmbientCache() {
    try {
        checkWritable();
        ensureOpen();
        // Keeps the rows with their body and etag but makes them stale, so a later not-modified
        // answer can revive them without another transfer. Rows of regions are left as they are.
        db_->exec("UPDATE tiles SET expires = 0, must_revalidate = 1 WHERE id NOT IN (SELECT tile_id FROM "
                  "region_tiles)");
        db_->exec("UPDATE resources SET expires = 0, must_revalidate = 1 "
                  "WHERE id NOT IN (SELECT resource_id FROM region_resources)");
        return nullptr;
    } catch (...) {
        handleError("invalidate ambient cache");
        return std::current_exception();
    }
}

std::exception_ptr OfflineDatabase::clearAmbientCache() {
    try {
        checkWritable();
        ensureOpen();
        db_->exec("DELETE FROM tiles WHERE id NOT IN (SELECT tile_id FROM region_tiles)");
        db_->exec("DELETE FROM resources WHERE id NOT IN (SELECT resource_id FROM region_resources)");
        // Deleting rows leaves their pages inside the file; giving the space back is a separate
        // step that autopack_ can switch off.
        if (autopack_) {
            vacuum();
        }
        return nullptr;
    } catch (...) {
        handleError("clear ambient cache");
        return std::current_exception();
    }
}

// Goes straight to the look-up without the isDisabled() test of get(), and adds the stored size,
// which a download needs for its status.
std::optional<std::pair<Response, std::uint64_t>>
OfflineDatabase::getRegionResource(const Resource& resource) {
    try {
        return isTile(resource) ? getTile(*resource.tileData) : getResource(resource);
    } catch (...) {
        handleError("read region resource");
        return std::nullopt;
    }
}

std::optional<std::int64_t> OfflineDatabase::hasRegionResource(const Resource& resource) {
    try {
        return hasInternal(resource);
    } catch (...) {
        handleError("query region resource");
        return std::nullopt;
    }
}

} // namespace vlr
