/*
 * Opens, migrates, compacts and recreates the SQLite file that holds resources, tiles and offline
 * regions. The constructor opens the connection; after a failure, getStatement finds db_ null and
 * calls initialize, which runs openAndMigrate to reach schema version 6. The constructor,
 * resetDatabase, pack and reopenReadOnly pass errors to handleError, which logs them and deletes a
 * damaged file, so that the next open creates a new one. changePath lets its error reach the
 * caller.
 */
#include <vlr/storage/offline_database.hpp>

#include <vlr/storage/sqlite3.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/io.hpp>
#include <vlr/util/logging.hpp>

#include <chrono>

namespace vlr {

namespace sql = caskel::sqlite;

namespace {

// Deleting a region removes its link rows, but a resource or tile still linked to a region can't
// be deleted while foreign keys are enforced. This is the version 6 layout: a new column needs
// both a place here and a migration step for existing files.
constexpr const char* schema =
    "CREATE TABLE resources (\n"
    "  id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "  url TEXT NOT NULL,\n"
    "  kind INTEGER NOT NULL,\n"
    "  expires INTEGER,\n"
    "  modified INTEGER,\n"
    "  etag TEXT,\n"
    "  data BLOB,\n"
    "  compressed INTEGER NOT NULL DEFAULT 0,\n"
    "  accessed INTEGER NOT NULL,\n"
    "  must_revalidate INTEGER NOT NULL DEFAULT 0,\n"
    "  UNIQUE (url)\n"
    ");\n"
    "CREATE TABLE tiles (\n"
    "  id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "  url_template TEXT NOT NULL,\n"
    "  pixel_ratio INTEGER NOT NULL,\n"
    "  z INTEGER NOT NULL,\n"
    "  x INTEGER NOT NULL,\n"
    "  y INTEGER NOT NULL,\n"
    "  expires INTEGER,\n"
    "  modified INTEGER,\n"
    "  etag TEXT,\n"
    "  data BLOB,\n"
    "  compressed INTEGER NOT NULL DEFAULT 0,\n"
    "  accessed INTEGER NOT NULL,\n"
    "  must_revalidate INTEGER NOT NULL DEFAULT 0,\n"
    "  UNIQUE (url_template, pixel_ratio, z, x, y)\n"
    ");\n"
    "CREATE TABLE regions (\n"
    "  id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "  definition TEXT NOT NULL,\n"
    "  description BLOB\n"
    ");\n"
    "CREATE TABLE region_resources (\n"
    "  region_id INTEGER NOT NULL REFERENCES regions(id) ON DELETE CASCADE,\n"
    "  resource_id INTEGER NOT NULL REFERENCES resources(id),\n"
    "  UNIQUE (region_id, resource_id)\n"
    ");\n"
    "CREATE TABLE region_tiles (\n"
    "  region_id INTEGER NOT NULL REFERENCES regions(id) ON DELETE CASCADE,\n"
    "  tile_id INTEGER NOT NULL REFERENCES tiles(id),\n"
    "  UNIQUE (region_id, tile_id)\n"
    ");\n"
    "CREATE INDEX resources_accessed ON resources (accessed);\n"
    "CREATE INDEX tiles_accessed ON tiles (accessed);\n"
    "CREATE INDEX region_resources_resource_id ON region_resources (resource_id);\n"
    "CREATE INDEX region_tiles_tile_id ON region_tiles (tile_id);\n";

constexpr const char* userVersionSQL = "PRAGMA user_version";
constexpr const char* autoVacuumSQL = "PRAGMA auto_vacuum";

constexpr auto foreverBusy = std::chrono::milliseconds::max();

} // namespace

OfflineDatabase::OfflineDatabase(std::string path, const TileServerOptions& tileServerOptions)
    : path_(std::move(path))
    , tileServerOptions_(tileServerOptions) {
    try {
        initialize();
    } catch (...) {
        try {
            handleError("open database");
        } catch (const std::exception& error) {
            // A damaged file that cannot be removed: stay closed, the next
            // operation tries again and reports it.
            Log::Error(Event::Database, std::string("Can't open database: ") + error.what());
        }
    }
}

OfflineDatabase::~OfflineDatabase() {
    closeConnection();
}

void OfflineDatabase::closeConnection() {
    // Statements must go before the connection they were prepared on.
    statements_.clear();
    db_.reset();
}

void OfflineDatabase::initialize() {
    try {
        openAndMigrate();
    } catch (...) {
        // Half-opened or half-migrated: the next operation starts over.
        closeConnection();
        throw;
    }
}

void OfflineDatabase::openAndMigrate() {
    closeConnection();
    // Read-only mode ends here without looking at the stored version, since a migration would have
    // to write.
    if (readOnly_) {
        db_ = std::make_unique<sql::Database>(sql::Database::open(path_, sql::ReadOnly));
        db_->setBusyTimeout(foreverBusy);
        db_->exec("PRAGMA foreign_keys = ON");
        return;
    }
    db_ = std::make_unique<sql::Database>(sql::Database::open(path_, sql::ReadWrite | sql::Create));
    db_->setBusyTimeout(foreverBusy);
    db_->exec("PRAGMA foreign_keys = ON");

    const std::int64_t version = pragmaValue(userVersionSQL);
    // Older files fall through step by step: version 2 is compacted and marked 3, then gets its
    // journal settings and 5, then the new columns and 6. Each step records its version, so an
    // interrupted migration resumes from there. A new file reads 0 and takes the first branch.
    switch (version) {
    case 0:
    case 1:
        checkWritable();
        db_->exec("DROP TABLE IF EXISTS http_cache");
        if (autopack_) {
            vacuum();
        }
        checkWritable();
        vacuum();
        db_->exec("PRAGMA journal_mode = DELETE");
        db_->exec("PRAGMA synchronous = FULL");
        {
            // VACUUM and a journal mode change can't run inside a transaction, so they come first.
            // Schema and version commit together: after a crash in between, the file doesn't claim
            // version 6 without its tables.
            sql::Transaction transaction(*db_);
            db_->exec(schema);
            db_->exec("PRAGMA user_version = 6");
            transaction.commit();
        }
        return;
    case 2:
        checkWritable();
        vacuum();
        db_->exec("PRAGMA user_version = 3");
        [[fallthrough]];
    case 3:
    case 4:
        checkWritable();
        db_->exec("PRAGMA journal_mode = DELETE");
        db_->exec("PRAGMA synchronous = FULL");
        db_->exec("PRAGMA user_version = 5");
        [[fallthrough]];
    case 5: {
        checkWritable();
        sql::Transaction transaction(*db_);
        // SQLite accepts a new NOT NULL column only with a non-null default; existing rows then
        // read 0.
        db_->exec("ALTER TABLE resources ADD COLUMN must_revalidate INTEGER NOT NULL DEFAULT 0");
        db_->exec("ALTER TABLE tiles ADD COLUMN must_revalidate INTEGER NOT NULL DEFAULT 0");
        db_->exec("PRAGMA user_version = 6");
        transaction.commit();
        return;
    }
    case 6:
        return;
    default:
        // A version such as 7 has no migration, so the file and its contents are dropped. The new
        // file reads 0, which ends the recursion.
        removeExisting();
        openAndMigrate();
        return;
    }
}

sql::Statement& OfflineDatabase::getStatement(const char* text) {
    if (!db_) {
        initialize();
    }
    auto it = statements_.find(text);
    if (it == statements_.end()) {
        it = statements_.emplace(text, std::make_unique<sql::Statement>(*db_, text)).first;
    }
    return *it->second;
}

std::int64_t OfflineDatabase::pragmaValue(const char* text) {
    sql::Query query(getStatement(text));
    query.run();
    return query.get<std::int64_t>(0);
}

void OfflineDatabase::checkWritable() const {
    if (readOnly_) {
        throw std::runtime_error("Cannot modify database in read-only mode");
    }
}

void OfflineDatabase::vacuum() {
    checkWritable();
    // 2 is SQLite's incremental mode, where free pages can be released without a rebuild.
    // Otherwise the mode is switched and the full VACUUM makes the switch take effect, so later
    // calls take the short branch.
    if (pragmaValue(autoVacuumSQL) == 2) {
        db_->exec("PRAGMA incremental_vacuum");
    } else {
        db_->exec("PRAGMA auto_vacuum = INCREMENTAL");
        db_->exec("VACUUM");
    }
}

void OfflineDatabase::removeExisting() {
    Log::Warning(Event::Database, "Removing existing incompatible offline database");
    // The connection must let go of the file before it is deleted.
    closeConnection();
    util::deleteFile(path_);
}

void OfflineDatabase::changePath(const std::string& path) {
    Log::Info(Event::Database, "Changing the database path.");
    closeConnection();
    path_ = path;
    // If this throws, path_ already holds the new path, so a later open uses it.
    initialize();
}

std::exception_ptr OfflineDatabase::resetDatabase() {
    try {
        removeExisting();
        initialize();
        return nullptr;
    } catch (...) {
        handleError("reset database");
        // handleError rethrows internally, but afterwards this block's exception is current again,
        // so the caller gets the original error.
        return std::current_exception();
    }
}

std::exception_ptr OfflineDatabase::pack() {
    try {
        ensureOpen();
        vacuum();
        return nullptr;
    } catch (...) {
        handleError("pack storage");
        return std::current_exception();
    }
}

void OfflineDatabase::reopenReadOnly(bool readOnly) {
    if (readOnly == readOnly_) {
        return;
    }
    try {
        closeConnection();
        // Set before opening, so that after a failure the next operation retries in the requested
        // mode.
        readOnly_ = readOnly;
        initialize();
    } catch (...) {
        handleError("reopen database read-only");
    }
}

void OfflineDatabase::handleError(const std::string& action) {
    handleError(action.c_str());
}

// Call this only from inside a catch block: the bare throw brings back the exception being handled
// to sort it by type, and with none active it would end the program.
void OfflineDatabase::handleError(const char* action) {
    const std::string prefix = std::string("Can't ") + action;
    try {
        throw;
    } catch (const sql::Exception& error) {
        const bool damaged = error.code == sql::Corrupt || error.code == sql::NotADatabase ||
                             (error.code == sql::ReadOnlyCode && error.extendedCode == 4);
        if (damaged) {
            // Logged before the removal, which may itself throw and leave this handler.
            Log::record(EventSeverity::Error, Event::Database, error.code, prefix + ": " + error.what());
            removeExisting();
        } else {
            Log::record(EventSeverity::Warning, Event::Database, error.code, prefix + ": " + error.what());
        }
    } catch (const util::IOException& error) {
        Log::record(EventSeverity::Error, Event::Database, error.code, prefix + ": " + error.what());
    } catch (const CaskelTileLimitExceededException&) {
        throw;
    } catch (const std::exception& error) {
        Log::Error(Event::Database, prefix + ": " + error.what());
    } catch (...) {
        Log::Error(Event::Database, prefix);
    }
}

} // namespace vlr
