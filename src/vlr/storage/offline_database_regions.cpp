// The offline regions of the offline database: definitions, links, status,
// the provider-tile limit and merging another file.
#include <vlr/storage/offline_database.hpp>

#include <vlr/storage/provider_url.hpp>
#include <vlr/storage/sqlite3.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace vlr {

namespace sql = caskel::sqlite;

namespace {

// Neither this nor the other look-ups here order their rows, so callers can't rely on regions
// coming in a fixed sequence.
constexpr const char* listRegionsSQL = "SELECT id, definition, description FROM regions";
constexpr const char* getRegionSQL = "SELECT definition, description FROM regions WHERE id = ?1";
constexpr const char* getRegionDefinitionSQL = "SELECT definition FROM regions WHERE id = ?1";
constexpr const char* createRegionSQL = "INSERT INTO regions (definition, description) VALUES (?1, ?2)";
constexpr const char* updateMetadataSQL = "UPDATE regions SET description = ?1 WHERE id = ?2";
constexpr const char* deleteRegionSQL = "DELETE FROM regions WHERE id = ?";
constexpr const char* invalidateRegionTilesSQL =
    "UPDATE tiles SET expires = 0, must_revalidate = 1 "
    "WHERE id IN (SELECT tile_id FROM region_tiles WHERE region_id = ?)";
constexpr const char* invalidateRegionResourcesSQL =
    "UPDATE resources SET expires = 0, must_revalidate = 1 "
    "WHERE id IN (SELECT resource_id FROM region_resources WHERE region_id = ?)";
// SUM over no rows, or over rows that all lack content, gives NULL and not 0;
// getRegionCompletedStatus() allows for that.
constexpr const char* regionResourceStatusSQL =
    "SELECT COUNT(*), SUM(LENGTH(data)) FROM region_resources, resources "
    "WHERE region_id = ?1 AND resource_id = resources.id";
constexpr const char* regionTileStatusSQL =
    "SELECT COUNT(*), SUM(LENGTH(data)) FROM region_tiles, tiles WHERE region_id = ?1 AND tile_id = tiles.id";
// The id is selected from tiles, so a tile that is not stored links nothing, and OR IGNORE passes
// over a link that already exists. Both cases show as zero changes, which markUsed() relies on.
constexpr const char* markTileSQL =
    "INSERT OR IGNORE INTO region_tiles (region_id, tile_id) SELECT ?1, tiles.id FROM tiles "
    "WHERE url_template = ?2 AND pixel_ratio = ?3 AND x = ?4 AND y = ?5 AND z = ?6";
constexpr const char* tileOtherRegionSQL =
    "SELECT region_id FROM region_tiles, tiles WHERE region_id != ?1 AND tile_id = id "
    "AND url_template = ?2 AND pixel_ratio = ?3 AND x = ?4 AND y = ?5 AND z = ?6 LIMIT 1";
constexpr const char* markResourceSQL =
    "INSERT OR IGNORE INTO region_resources (region_id, resource_id) SELECT ?1, resources.id FROM resources "
    "WHERE resources.url = ?2";
constexpr const char* resourceOtherRegionSQL =
    "SELECT region_id FROM region_resources, resources WHERE region_id != ?1 AND resources.url = ?2 LIMIT 1";
// DISTINCT counts a tile once however many regions link it, and the join leaves out tiles that sit
// only in the ambient cache.
constexpr const char* caskelTileCountSQL = "SELECT COUNT(DISTINCT id) FROM region_tiles, tiles WHERE tile_id "
                                           "= tiles.id AND url_template LIKE ?1 || '%'";

// Read from an outside file only after it has been checked.
constexpr const char* sideTileCountSQL =
    "SELECT COUNT(DISTINCT st.id) FROM side.tiles st JOIN side.region_tiles srt ON srt.tile_id = st.id "
    "LEFT JOIN tiles t ON st.url_template = t.url_template AND st.pixel_ratio = t.pixel_ratio "
    "AND st.z = t.z AND st.x = t.x AND st.y = t.y "
    "WHERE t.id IS NULL AND st.url_template LIKE ?1 || '%'";
// The order matters: regions first, then a temporary map from side ids to main ids, then rows,
// then their links. Links find main rows by tile key or URL, because ids differ between the two
// files. IS lets two NULL descriptions match, which = would not. A row is taken if it is missing
// here or strictly newer there; a NULL modified time on either side compares as not newer, so the
// present row stays. A replaced row keeps the id it had here.
constexpr const char* mergeSQL =
    "INSERT INTO regions (definition, description) "
    "SELECT DISTINCT sr.definition, sr.description FROM side.regions sr "
    "WHERE NOT EXISTS (SELECT 1 FROM regions r WHERE r.definition = sr.definition "
    "AND r.description IS sr.description);\n"
    "CREATE TEMPORARY TABLE region_mapping AS "
    "SELECT sr.id AS side_region_id, r.id AS main_region_id FROM side.regions sr "
    "JOIN regions r ON sr.definition = r.definition AND sr.description IS r.description;\n"
    "REPLACE INTO tiles (id, url_template, pixel_ratio, z, x, y, expires, modified, etag, data, compressed, "
    "accessed, must_revalidate) "
    "SELECT t.id, st.url_template, st.pixel_ratio, st.z, st.x, st.y, st.expires, st.modified, st.etag, "
    "st.data, st.compressed, st.accessed, st.must_revalidate FROM side.tiles st "
    "LEFT JOIN tiles t ON st.url_template = t.url_template AND st.pixel_ratio = t.pixel_ratio "
    "AND st.z = t.z AND st.x = t.x AND st.y = t.y "
    "WHERE st.id IN (SELECT tile_id FROM side.region_tiles) AND (t.id IS NULL OR st.modified > t.modified);\n"
    "INSERT OR IGNORE INTO region_tiles (region_id, tile_id) "
    "SELECT rm.main_region_id, t.id FROM side.region_tiles srt "
    "JOIN region_mapping rm ON srt.region_id = rm.side_region_id "
    "JOIN side.tiles st ON srt.tile_id = st.id "
    "JOIN tiles t ON st.url_template = t.url_template AND st.pixel_ratio = t.pixel_ratio "
    "AND st.z = t.z AND st.x = t.x AND st.y = t.y;\n"
    "REPLACE INTO resources (id, url, kind, expires, modified, etag, data, compressed, accessed, "
    "must_revalidate) "
    "SELECT r.id, sr.url, sr.kind, sr.expires, sr.modified, sr.etag, sr.data, sr.compressed, sr.accessed, "
    "sr.must_revalidate FROM side.resources sr LEFT JOIN resources r ON sr.url = r.url "
    "WHERE sr.id IN (SELECT resource_id FROM side.region_resources) "
    "AND (r.id IS NULL OR sr.modified > r.modified);\n"
    "INSERT OR IGNORE INTO region_resources (region_id, resource_id) "
    "SELECT rm.main_region_id, r.id FROM side.region_resources srr "
    "JOIN region_mapping rm ON srr.region_id = rm.side_region_id "
    "JOIN side.resources sr ON srr.resource_id = sr.id "
    "JOIN resources r ON sr.url = r.url;\n"
    "DROP TABLE region_mapping;\n";
// Matches by content once more, so regions that were here before the merge are answered too, with
// their ids in this file. DISTINCT folds side regions that are equal in definition and
// description.
constexpr const char* mergedRegionsSQL =
    "SELECT DISTINCT r.id, r.definition, r.description FROM side.regions sr "
    "JOIN regions r ON sr.definition = r.definition AND sr.description IS r.description";

// The columns the merge reads, table by table; anything else in their place is refused.
struct MergeTable {
    const char* name;
    // A set, so the order of the columns in the other file makes no difference.
    std::set<std::string> columns;
};

// Built on the first call and shared afterwards. It has to change together with mergeSQL: a column
// missing here makes checkMergeSource() refuse every file that has it.
const std::vector<MergeTable>& mergeTables() {
    static const std::vector<MergeTable> tables = {
        {"regions", {"id", "definition", "description"}},
        {"region_tiles", {"region_id", "tile_id"}},
        {"region_resources", {"region_id", "resource_id"}},
        {"tiles",
         {"id", "url_template", "pixel_ratio", "z", "x", "y", "expires", "modified", "etag", "data",
          "compressed", "accessed", "must_revalidate"}},
        {"resources",
         {"id", "url", "kind", "expires", "modified", "etag", "data", "compressed", "accessed",
          "must_revalidate"}},
    };
    return tables;
}

// A tile without tile data is linked by its URL through the resources table, matching where
// putInternal() stores it.
bool isTile(const Resource& resource) {
    return resource.kind == Resource::Kind::Tile && resource.tileData;
}

// With first = 2 the key takes ?2 to ?6, which leaves ?1 for the region id in the link statements.
void bindTileKey(sql::Query& query, int first, const Resource::TileData& tile) {
    query.bind(first, tile.urlTemplate);
    query.bind(first + 1, tile.pixelRatio);
    query.bind(first + 2, tile.x);
    query.bind(first + 3, tile.y);
    query.bind(first + 4, tile.z);
}

// NULL and an empty blob both become empty metadata, so callers can't tell them apart.
OfflineRegionMetadata toMetadata(const std::optional<std::string>& bytes) {
    if (!bytes) {
        return {};
    }
    return OfflineRegionMetadata(bytes->begin(), bytes->end());
}

} // namespace

Expected<std::vector<OfflineRegion>> OfflineDatabase::listRegions() {
    try {
        sql::Query query(getStatement(listRegionsSQL));
        std::vector<OfflineRegion> regions;
        while (query.run()) {
            const auto id = query.get<std::int64_t>(0);
            // One definition that can't be decoded is logged and left out, so the remaining
            // regions are still listed. The inner catch also keeps such a row from being treated
            // as a failure of the database.
            try {
                regions.emplace_back(id, decodeRegionDefinition(query.get<std::string>(1)),
                                     toMetadata(query.get<std::optional<std::string>>(2)));
            } catch (const std::exception& error) {
                Log::Error(Event::General, error.what());
            }
        }
        return regions;
    } catch (...) {
        handleError("list regions");
        return std::current_exception();
    }
}

// Separates three outcomes: no row gives an empty optional, a readable row gives the region, and a
// row that can't be used gives an error.
Expected<std::optional<OfflineRegion>> OfflineDatabase::getRegion(std::int64_t id) {
    try {
        sql::Query query(getStatement(getRegionSQL));
        query.bind(1, id);
        if (!query.run()) {
            return std::optional<OfflineRegion>();
        }
        const std::string definition = query.get<std::string>(0);
        const auto description = query.get<std::optional<std::string>>(1);
        // A row with neither a definition nor a description is reported as not found instead of
        // being given to the decoder.
        if (definition.empty() && (!description || description->empty())) {
            throw std::runtime_error("Region " + std::to_string(id) + " not found in database");
        }
        return std::optional<OfflineRegion>(
            OfflineRegion(id, decodeRegionDefinition(definition), toMetadata(description)));
    } catch (...) {
        handleError("get region");
        return std::current_exception();
    }
}

// Loads just the definition, without the metadata that getRegion() also decodes.
Expected<OfflineRegionDefinition> OfflineDatabase::getRegionDefinition(std::int64_t id) {
    try {
        sql::Query query(getStatement(getRegionDefinitionSQL));
        query.bind(1, id);
        std::string text;
        if (query.run()) {
            text = query.get<std::string>(0);
        }
        return decodeRegionDefinition(text);
    } catch (...) {
        handleError("load region");
        return std::current_exception();
    }
}

Expected<OfflineRegion> OfflineDatabase::createRegion(const OfflineRegionDefinition& definition,
                                                      const OfflineRegionMetadata& metadata) {
    try {
        checkWritable();
        // Checked ahead of the insert, so a refused definition leaves no row behind.
        validateNewRegionDefinition(definition);
        sql::Query query(getStatement(createRegionSQL));
        query.bind(1, encodeRegionDefinition(definition));
        query.bindBlob(2, metadata.data(), metadata.size(), false);
        query.run();
        // Built from the caller's values and the new row's id, without reading the row back.
        return OfflineRegion(query.lastInsertRowId(), definition, metadata);
    } catch (...) {
        handleError("create region");
        return std::current_exception();
    }
}

Expected<OfflineRegionMetadata> OfflineDatabase::updateRegionMetadata(std::int64_t id,
                                                                      const OfflineRegionMetadata& metadata) {
    try {
        checkWritable();
        sql::Query query(getStatement(updateMetadataSQL));
        query.bindBlob(1, metadata.data(), metadata.size(), false);
        query.bind(2, id);
        query.run();
        // Hands back the caller's bytes without reading the row again.
        return metadata;
    } catch (...) {
        handleError("update region metadata");
        return std::current_exception();
    }
}

std::exception_ptr OfflineDatabase::deleteRegion(OfflineRegion&& region) {
    try {
        checkWritable();
        {
            // The block ends this Query, so the delete is complete before the snapshot, the
            // eviction and the packing below.
            sql::Query query(getStatement(deleteRegionSQL));
            query.bind(1, region.id);
            query.run();
        }
        // Taken after the delete, so the growth added further down covers the eviction and the
        // packing but not the removal of the region itself.
        const SizeSnapshot snapshot = sizeSnapshot();
        // Asks for no extra bytes, only for the cache to fit its limit again. The result is
        // ignored, because the region is deleted either way.
        evict(0, snapshot);
        if (autopack_) {
            vacuum();
        }
        // The size may be unknown here, and addGrowth() reads it without a check.
        if (currentAmbientCacheSize_) {
            addGrowth(snapshot);
        }
        // Which provider tiles are still linked has to be counted anew, so the cached number is
        // dropped instead of being adjusted.
        caskelTileCount_.reset();
        return nullptr;
    } catch (...) {
        handleError("delete region");
        return std::current_exception();
    }
}

// Marks the region's rows stale and keeps their content. A row that several regions share is
// marked once and so becomes stale for each of them.
std::exception_ptr OfflineDatabase::invalidateRegion(std::int64_t id) {
    try {
        checkWritable();
        for (const char* text : {invalidateRegionTilesSQL, invalidateRegionResourcesSQL}) {
            sql::Query query(getStatement(text));
            query.bind(1, id);
            query.run();
        }
        return nullptr;
    } catch (...) {
        handleError("invalidate region");
        return std::current_exception();
    }
}

// Runs the resource query first and the tile query second, so index 1 holds the tiles. With 3
// resources of 500 bytes in all and 10 tiles of 20000, the status shows 13 resources with 20500
// bytes, of which 10 tiles with 20000.
Expected<OfflineRegionStatus> OfflineDatabase::getRegionCompletedStatus(std::int64_t id) {
    try {
        OfflineRegionStatus status;
        std::uint64_t counts[2] = {};
        std::uint64_t sizes[2] = {};
        int i = 0;
        for (const char* text : {regionResourceStatusSQL, regionTileStatusSQL}) {
            sql::Query query(getStatement(text));
            query.bind(1, id);
            query.run();
            counts[i] = static_cast<std::uint64_t>(query.get<std::int64_t>(0));
            // A region without links has a count of 0 but a NULL sum. The lengths are those of the
            // stored form, the same measure that putInternal() returns and putRegionResource()
            // adds.
            sizes[i] = static_cast<std::uint64_t>(query.get<std::optional<std::int64_t>>(1).value_or(0));
            ++i;
        }
        status.completedResourceCount = counts[0] + counts[1];
        status.completedResourceSize = sizes[0] + sizes[1];
        status.completedTileCount = counts[1];
        status.completedTileSize = sizes[1];
        return status;
    } catch (...) {
        handleError("get region status");
        return std::current_exception();
    }
}

// Links a stored row to the region. For a tile the answer is true when the link is new and no
// other region holds the tile, which is the moment it starts to count towards the provider limit.
bool OfflineDatabase::markUsed(std::int64_t regionID, const Resource& resource) {
    if (isTile(resource)) {
        const auto& tile = *resource.tileData;
        std::uint64_t changed = 0;
        {
            // The changed count is read inside the block, before the second query starts.
            sql::Query insert(getStatement(markTileSQL));
            insert.bind(1, regionID);
            bindTileKey(insert, 2, tile);
            insert.run();
            changed = insert.changes();
        }
        sql::Query other(getStatement(tileOtherRegionSQL));
        other.bind(1, regionID);
        bindTileKey(other, 2, tile);
        const bool linkedElsewhere = other.run();
        // A tile that another region already holds is part of the distinct count, so linking it
        // again must not raise the total.
        return changed != 0 && !linkedElsewhere;
    }
    {
        sql::Query insert(getStatement(markResourceSQL));
        insert.bind(1, regionID);
        insert.bind(2, resource.url);
        insert.run();
        // The link existed already, or there is no stored row for this URL, so nothing new was
        // used.
        if (insert.changes() == 0) {
            return false;
        }
    }
    sql::Query other(getStatement(resourceOtherRegionSQL));
    other.bind(1, regionID);
    other.bind(2, resource.url);
    return !other.run();
}

// Links rows that are already stored, without writing their content. The list shares one
// transaction, so a failure part way leaves no links from it; the caller learns of it only through
// the log.
void OfflineDatabase::markUsedResources(std::int64_t regionID, const std::list<Resource>& resources) {
    try {
        ensureOpen();
        sql::Transaction transaction(*db_);
        for (const auto& resource : resources) {
            markUsed(regionID, resource);
        }
        transaction.commit();
    } catch (...) {
        handleError("mark resources as used");
    }
}

// For each pair it stores the answer, links it and checks the provider limit, in that order, since
// a link needs a stored row. Failures other than the limit are logged and leave status as it was.
void OfflineDatabase::putRegionResource(std::int64_t regionID,
                                        const std::list<std::pair<Resource, Response>>& batch,
                                        OfflineRegionStatus& status) {
    try {
        checkWritable();
        ensureOpen();
        sql::Transaction transaction(*db_);
        // Totals are gathered apart from status and added after the commit, so a batch that is
        // rolled back doesn't show up as progress.
        std::uint64_t pairs = 0;
        std::uint64_t bytes = 0;
        std::uint64_t tiles = 0;
        std::uint64_t tileBytes = 0;
        for (const auto& [resource, response] : batch) {
            checkWritable();
            // No eviction for downloads; the second part of the result is the stored size,
            // compressed where that was smaller.
            const std::uint64_t size = putInternal(resource, response, false).second;
            const bool provider = isTile(resource) && util::isProviderURL(tileServerOptions_, resource.url);
            if (provider) {
                // Counted before linking, so that the link below is added once.
                caskelTileCount();
            }
            const bool newlyUsed = markUsed(regionID, resource);
            // The count doesn't include this new link yet. With a limit of 6000 and 5999 counted,
            // the tile is accepted and the count becomes 6000; the next new provider tile finds
            // 6000 >= 6000 and ends the batch. Tiles that were linked before pass even at the
            // limit.
            if (newlyUsed && isCaskelTileLimitReached(resource)) {
                throw CaskelTileLimitExceededException();
            }
            // Keeps the cached number in step with the link, which saves counting the tables again
            // for each tile.
            if (caskelTileCount_ && provider && newlyUsed) {
                ++*caskelTileCount_;
            }
            // Counts each pair of the batch, whether or not its link was new.
            ++pairs;
            bytes += size;
            if (isTile(resource)) {
                ++tiles;
                tileBytes += size;
            }
        }
        transaction.commit();
        status.completedResourceCount += pairs;
        status.completedResourceSize += bytes;
        status.completedTileCount += tiles;
        status.completedTileSize += tileBytes;
    } catch (const CaskelTileLimitExceededException&) {
        // The count grew with links that the rollback took back.
        caskelTileCount_.reset();
        // Goes to the caller without handleError(), as reaching the limit is no fault of the
        // database.
        throw;
    } catch (...) {
        // The transaction is undone here as well, so increments made for its links no longer hold.
        caskelTileCount_.reset();
        handleError("write region resources");
    }
}

// Counts once and then answers from caskelTileCount_, which putRegionResource() keeps up to date
// and which is emptied when it can no longer be relied on.
std::uint64_t OfflineDatabase::caskelTileCount() {
    if (caskelTileCount_) {
        return *caskelTileCount_;
    }
    try {
        sql::Query query(getStatement(caskelTileCountSQL));
        // The match is on the start of the URL template, so tiles count when their template begins
        // with the provider's alias scheme.
        query.bind(1, tileServerOptions_.schemeAlias() + "://");
        query.run();
        caskelTileCount_ = static_cast<std::uint64_t>(query.get<std::int64_t>(0));
        return *caskelTileCount_;
    } catch (...) {
        handleError("get offline Caskel tile count");
        // The largest value makes the limit look reached, so a failed count stops new provider
        // tiles instead of letting them through. It isn't cached, and the next call tries again.
        return std::numeric_limits<std::uint64_t>::max();
    }
}

// The cheap tests on the resource come first, so other resources don't cause a count. The
// comparison is >= because it asks whether one more tile would be too many.
bool OfflineDatabase::isCaskelTileLimitReached(const Resource& resource) {
    return isTile(resource) && util::isProviderURL(tileServerOptions_, resource.url) &&
           caskelTileCount() >= caskelTileLimit_;
}

// Throws unless the attached file is intact and its five tables have the expected shape. It must
// run before the counting and merging statements, which take that shape for granted.
void OfflineDatabase::checkMergeSource() {
    {
        // Prepared on the spot and not through getStatement(), because the schema named side
        // exists only while the file is attached.
        sql::Statement check(*db_, "PRAGMA side.quick_check");
        sql::Query query(check);
        // A sound file gives the single row "ok"; otherwise the first row describes a problem.
        if (!query.run() || query.get<std::string>(0) != "ok") {
            throw std::runtime_error("Merge database failed its integrity check");
        }
    }
    sql::Statement kind(*db_, "SELECT type FROM side.sqlite_schema WHERE name = ?1");
    // table_xinfo also lists hidden and generated columns, which plain table_info leaves out, so
    // those count as unexpected too.
    sql::Statement columns(*db_, "SELECT name FROM pragma_table_xinfo(?1, 'side')");
    for (const auto& table : mergeTables()) {
        std::set<std::string> types;
        {
            sql::Query query(kind);
            query.bind(1, table.name);
            // Collects each type found under the name. A missing table leaves the set empty and a
            // view puts "view" in it; neither equals the one expected entry.
            while (query.run()) {
                types.insert(query.get<std::string>(0));
            }
        }
        std::set<std::string> found;
        {
            sql::Query query(columns);
            query.bind(1, table.name);
            while (query.run()) {
                found.insert(query.get<std::string>(0));
            }
        }
        // Both sets must match exactly, so an extra column is refused just as a missing one is.
        if (types != std::set<std::string>{"table"} || found != table.columns) {
            throw std::runtime_error(std::string("Merge database has an unexpected ") + table.name +
                                     " table");
        }
    }
}

// Attaches the other file, checks its shape, version and tile count, copies its regions in one
// transaction and detaches it again. A failure before the commit leaves the regions of this file
// as they were.
Expected<std::vector<OfflineRegion>> OfflineDatabase::mergeDatabase(const std::string& sidePath) {
    checkWritable();
    try {
        ensureOpen();
        // What the side file's schema holds must not run our functions.
        db_->exec("PRAGMA trusted_schema = OFF");
        // The path is bound as a parameter, so quotes in it need no escaping. Statement and Query
        // both end with this block, before work on the attached file begins.
        sql::Statement attach(*db_, "ATTACH DATABASE ?1 AS side");
        sql::Query query(attach);
        query.bind(1, sidePath);
        query.run();
    } catch (const sql::Exception& error) {
        Log::record(EventSeverity::Error, Event::Database, error.code,
                    "Can't attach database (" + sidePath + ") for merge: " + error.what());
        return std::current_exception();
    }

    try {
        checkMergeSource();
        // Run in a lambda so that the statement is finished by the time the value is used.
        const std::int64_t sideVersion = [this] {
            sql::Statement statement(*db_, "PRAGMA side.user_version");
            sql::Query query(statement);
            query.run();
            return query.get<std::int64_t>(0);
        }();
        const auto mainVersion = static_cast<std::int32_t>(pragmaValue("PRAGMA user_version"));
        // The versions must be equal, since the merge copies column by column and doesn't convert.
        // With this file at 6, a side file at 5 or 7 is refused.
        if (static_cast<std::int32_t>(sideVersion) < 6 ||
            static_cast<std::int32_t>(sideVersion) != mainVersion) {
            throw std::runtime_error("Merge database has incorrect user_version");
        }

        // Counts provider tiles that the side file links to a region and for which this file has
        // no row with the same key.
        std::uint64_t newTiles = 0;
        {
            sql::Statement statement(*db_, sideTileCountSQL);
            sql::Query query(statement);
            query.bind(1, tileServerOptions_.schemeAlias() + "://");
            query.run();
            newTiles = static_cast<std::uint64_t>(query.get<std::int64_t>(0));
        }
        const std::uint64_t count = caskelTileCount();
        // The first test keeps the subtraction from wrapping around and also catches a failed
        // count, which comes back as the largest value. With a limit of 6000 and 5990 counted, 10
        // new tiles pass and 11 are refused.
        if (count > caskelTileLimit_ || newTiles > caskelTileLimit_ - count) {
            throw CaskelTileLimitExceededException();
        }

        {
            // The steps of mergeSQL take effect together or not at all; if one throws, leaving the
            // block without a commit rolls them back.
            sql::Transaction transaction(*db_);
            db_->exec(mergeSQL);
            transaction.commit();
        }

        // Read after the commit but before detaching, because the query still compares with
        // side.regions.
        std::vector<OfflineRegion> regions;
        {
            // The block ends this query first, as SQLite won't detach a database that is still
            // being read.
            sql::Statement statement(*db_, mergedRegionsSQL);
            sql::Query merged(statement);
            while (merged.run()) {
                regions.emplace_back(merged.get<std::int64_t>(0),
                                     decodeRegionDefinition(merged.get<std::string>(1)),
                                     toMetadata(merged.get<std::optional<std::string>>(2)));
            }
        }
        db_->exec("DETACH DATABASE side");
        db_->exec("PRAGMA trusted_schema = ON");
        return regions;
    } catch (const std::exception& error) {
        const auto captured = std::current_exception();
        try {
            // Clears what may be left on the connection, so that a later merge can create the
            // table and attach under the same name again. IF EXISTS covers failures that came
            // before the table was made.
            db_->exec("DROP TABLE IF EXISTS temp.region_mapping");
            db_->exec("DETACH DATABASE side");
            db_->exec("PRAGMA trusted_schema = ON");
        } catch (const std::exception& detachError) {
            // A failed clean-up is only logged, so the caller still receives the error that
            // stopped the merge.
            Log::Error(Event::Database, detachError.what());
        }
        Log::Error(Event::Database, error.what());
        return captured;
    }
}

} // namespace vlr
