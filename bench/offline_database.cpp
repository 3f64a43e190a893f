// Storing and reading 10,000 tiles of 20 KB through the cache database,
// beside the same statements, pragmas and transactions run directly with the
// SQLite C API on a file of the same schema. Both sides deflate what they
// store (tiles arrive compressed, so deflate cannot shrink them and both
// store the raw bytes).
#include <vlr/storage/offline_database.hpp>
#include <vlr/util/compression.hpp>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Four timed runs work on state that main prepares first: `directory` names the temporary folder
// and `tiles` holds the tile contents, so both must be filled before the library starts the runs.
// The put runs start each iteration on a new, empty file, while the get runs share one file that
// filledPath fills once. Direct borrows its schema by opening the same path through openDatabase
// first, then works on its own connection. RatioReporter collects times in `seconds` while the
// runs go on, and printRatio reads them back by name afterwards.
constexpr int tileCount = 10000;
constexpr std::size_t tileSize = 20 * 1024;
constexpr const char* urlTemplate = "https://tiles.example.com/{z}/{x}/{y}.pbf";

// Shared pointers let tileResponse hand out a tile without copying its 20 KB inside the timed
// loop.
std::vector<std::shared_ptr<const std::string>> tiles;
std::string directory;
// Keyed by the full benchmark name. The values are per iteration in the unit of the benchmark, so
// they are milliseconds here.
std::map<std::string, double> seconds;

// Seeding with the tile's index gives every run the same bytes, since the output of mt19937 is
// fixed by the standard. Only the low 8 bits of each number are kept.
std::string randomTile(unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(tileSize, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Spreads the indexes over a 100 by 100 square at zoom 14: i = 1234 gives x = 34, y = 12.
// Direct::bindKey repeats this mapping and has to change with it, or the two sides would address
// different rows in the shared file.
vlr::Resource tileResource(int i) {
    return vlr::Resource::tile(urlTemplate, 1, i % 100, i / 100, 14, vlr::Resource::TileScheme::XYZ);
}

// Removes the journal along with the database, because SQLite could otherwise take a leftover
// journal for one that belongs to the new file. A file that does not exist only makes std::remove
// fail, which is ignored. Earlier connections to the path must be closed by now.
std::string freshPath(const std::string& name) {
    const std::string path = directory + "/" + name;
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    return path;
}

std::unique_ptr<vlr::OfflineDatabase> openDatabase(const std::string& path) {
    auto db = std::make_unique<vlr::OfflineDatabase>(path, vlr::TileServerOptions());
    // Room for every tile: the run measures storing, not eviction.
    db->setMaximumAmbientCacheSize(std::uint64_t(1) << 40);
    // The limit is 2^40 bytes against about 205 MB of tiles. The shift needs the 64-bit type, as
    // 40 bits are more than an int holds.
    return db;
}

// The same work as the database's put and get, written against the C API.
class Direct {
public:
    // Works on a new path as well as on the filled file. The statements stay prepared for the life
    // of the object, so put and get pay for binding and stepping but not for parsing SQL.
    explicit Direct(const std::string& path) {
        // The schema comes from the database itself.
        openDatabase(path);
        // The temporary database above is destroyed at the end of its statement, so it is closed
        // before this connection opens. Without the create flag a missing file is an error instead
        // of a new file without tables.
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
        // The timeout is in milliseconds, about 24.8 days, so a locked file makes a statement wait
        // rather than fail.
        sqlite3_busy_timeout(db, 0x7FFFFFFF);
        // SQLite keeps this setting per connection, not in the file, so it has to be set again
        // here.
        exec("PRAGMA foreign_keys = ON");
        pageSize = prepare("PRAGMA page_size");
        pageCount = prepare("PRAGMA page_count");
        freelist = prepare("PRAGMA freelist_count");
        // Parameters 8 to 12 are the key in the order bindKey writes it: template, pixel ratio, x,
        // y, z.
        update =
            prepare("UPDATE tiles SET modified = ?1, etag = ?2, expires = ?3, must_revalidate = ?4, "
                    "accessed = ?5, data = ?6, compressed = ?7 WHERE url_template = ?8 AND pixel_ratio = ?9 "
                    "AND x = ?10 AND y = ?11 AND z = ?12");
        // The key comes first here, at 1 to 5, and must_revalidate stands before etag, unlike in
        // the update. The bind calls in put depend on these positions.
        insert =
            prepare("INSERT INTO tiles (url_template, pixel_ratio, x, y, z, modified, must_revalidate, etag, "
                    "expires, accessed, data, compressed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                    "?11, ?12)");
        touch =
            prepare("UPDATE tiles SET accessed = ?1 WHERE url_template = ?2 AND pixel_ratio = ?3 AND x = ?4 "
                    "AND y = ?5 AND z = ?6");
        // Result columns count from 0 while parameters count from 1: get reads data as column 4
        // and compressed as column 5.
        select = prepare("SELECT etag, expires, must_revalidate, modified, data, compressed FROM tiles "
                         "WHERE url_template = ?1 AND pixel_ratio = ?2 AND x = ?3 AND y = ?4 AND z = ?5");
    }

    // Statements go before the connection, since sqlite3_close refuses to close while any are left
    // unfinalized. Finalizing a null pointer does nothing.
    ~Direct() {
        for (auto* statement : {pageSize, pageCount, freelist, update, insert, touch, select}) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }

    // Stores one tile in its own transaction: it tries the update first and inserts only if no row
    // had that key. On a fresh file each tile therefore runs both statements.
    void put(int i, const std::string& data) {
        const std::string compressed = vlr::util::compress(data);
        // Deflated bytes are kept only if strictly smaller; on a tie the raw bytes win. The flag
        // is stored with the row so that get knows whether to inflate.
        const bool useCompressed = compressed.size() < data.size();
        // A reference to one of the two strings, not a copy. Both outlive the steps below, which
        // the SQLITE_STATIC bindings rely on.
        const std::string& stored = useCompressed ? compressed : data;
        const auto now = static_cast<sqlite3_int64>(vlr::util::now().time_since_epoch().count());
        // Takes the write lock at once, so any waiting happens here and not halfway through, when
        // a read lock would have to be upgraded.
        exec("BEGIN IMMEDIATE TRANSACTION");
        // Bytes in use are the page size times the pages not on the free list: 4096-byte pages,
        // 100 in all and 10 free, give 368,640.
        const sqlite3_int64 size = pragma(pageSize);
        const sqlite3_int64 used = size * (pragma(pageCount) - pragma(freelist));
        // Modified, etag and expires are null and must_revalidate is 0, because tileResponse sets
        // nothing but the data.
        sqlite3_bind_null(update, 1);
        sqlite3_bind_null(update, 2);
        sqlite3_bind_null(update, 3);
        sqlite3_bind_int64(update, 4, 0);
        sqlite3_bind_int64(update, 5, now);
        // SQLite keeps the pointer without copying. Bindings survive sqlite3_reset, so each put
        // must bind again before it steps.
        sqlite3_bind_blob(update, 6, stored.data(), static_cast<int>(stored.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update, 7, useCompressed);
        bindKey(update, 8, i);
        step(update);
        // Counts the rows of the latest completed write on this connection, so it must be read
        // before any other write runs.
        if (sqlite3_changes(db) == 0) {
            bindKey(insert, 1, i);
            sqlite3_bind_null(insert, 6);
            sqlite3_bind_int64(insert, 7, 0);
            sqlite3_bind_null(insert, 8);
            sqlite3_bind_null(insert, 9);
            sqlite3_bind_int64(insert, 10, now);
            sqlite3_bind_blob(insert, 11, stored.data(), static_cast<int>(stored.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 12, useCompressed);
            step(insert);
        }
        growth += size * (pragma(pageCount) - pragma(freelist)) - used;
        exec("COMMIT TRANSACTION");
    }

    // Marks the tile as accessed, then reads it, as two statements that each commit by themselves;
    // a read thus also writes to the file. A missing tile gives 0, which the caller sees as a
    // shortfall in its total.
    std::size_t get(int i) {
        const auto now = static_cast<sqlite3_int64>(vlr::util::now().time_since_epoch().count());
        sqlite3_bind_int64(touch, 1, now);
        bindKey(touch, 2, i);
        step(touch);
        bindKey(select, 1, i);
        std::size_t size = 0;
        if (sqlite3_step(select) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, 4));
            // Copies the blob, because SQLite's pointer is valid only until the statement is
            // stepped or reset.
            std::string data(bytes, static_cast<std::size_t>(sqlite3_column_bytes(select, 4)));
            if (sqlite3_column_int64(select, 5)) {
                data = vlr::util::decompress(data, 47);
            }
            auto shared = std::make_shared<const std::string>(std::move(data));
            size = shared->size();
        }
        // Runs with or without a row. A SELECT left open would keep its read transaction going and
        // hold back the commit of the next touch.
        sqlite3_reset(select);
        return size;
    }

private:
    // DONE and ROW are what sqlite3_step returns on success, so one check serves opening,
    // preparing and stepping.
    void check(int code) {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
    }
    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr));
        return statement;
    }
    void step(sqlite3_stmt* statement) {
        check(sqlite3_step(statement));
        sqlite3_reset(statement);
    }
    sqlite3_int64 pragma(sqlite3_stmt* statement) {
        check(sqlite3_step(statement));
        const sqlite3_int64 value = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        return value;
    }
    // Fills five parameters in a row starting at `first`: 8 for the update, 1 for the insert and
    // select, 2 for the touch. The template is a constant that lives as long as the program, so
    // SQLite need not copy it.
    static void bindKey(sqlite3_stmt* statement, int first, int i) {
        sqlite3_bind_text(statement, first, urlTemplate, -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, first + 1, 1);
        sqlite3_bind_int64(statement, first + 2, i % 100);
        sqlite3_bind_int64(statement, first + 3, i / 100);
        sqlite3_bind_int64(statement, first + 4, 14);
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* pageSize = nullptr;
    sqlite3_stmt* pageCount = nullptr;
    sqlite3_stmt* freelist = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* touch = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_int64 growth = 0;
};

vlr::Response tileResponse(int i) {
    vlr::Response response;
    response.data = tiles[static_cast<std::size_t>(i)];
    return response;
}

// 10,000 times 20,480 is 204,800,000 bytes, the total one full pass of reads must reach.
std::size_t expectedBytes() {
    return static_cast<std::size_t>(tileCount) * tileSize;
}

void BM_PutThroughDatabase(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Creating the file and its schema is kept off the clock. The database closes at the end
        // of the loop body, after timing resumed, so closing counts here as it does in
        // BM_PutDirect.
        auto db = openDatabase(freshPath("put-database.db"));
        state.ResumeTiming();
        for (int i = 0; i < tileCount; ++i) {
            if (!db->put(tileResource(i), tileResponse(i)).first) {
                state.SkipWithError("a tile was not stored");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * tileCount);
}

void BM_PutDirect(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto direct = std::make_unique<Direct>(freshPath("put-direct.db"));
        state.ResumeTiming();
        for (int i = 0; i < tileCount; ++i) {
            direct->put(i, *tiles[static_cast<std::size_t>(i)]);
        }
    }
    state.SetItemsProcessed(state.iterations() * tileCount);
}

// One filled file that both readers share.
std::string filledPath() {
    // The static runs the lambda on the first call only, whichever reader comes first. The writing
    // handle is closed when the lambda returns, before a reader opens the file.
    static const std::string path = [] {
        const std::string file = freshPath("get.db");
        auto db = openDatabase(file);
        for (int i = 0; i < tileCount; ++i) {
            db->put(tileResource(i), tileResponse(i));
        }
        return file;
    }();
    return path;
}

void BM_GetThroughDatabase(benchmark::State& state) {
    auto db = openDatabase(filledPath());
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < tileCount; ++i) {
            const auto response = db->get(tileResource(i));
            // A miss or an empty response adds 0, so the total check below catches it.
            bytes += response && response->data ? response->data->size() : 0;
        }
        if (bytes != expectedBytes()) {
            state.SkipWithError("read back other bytes than stored");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * tileCount);
}

void BM_GetDirect(benchmark::State& state) {
    // Constructed before the loop, so filling the file, opening it and preparing the statements
    // are not timed.
    Direct direct(filledPath());
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < tileCount; ++i) {
            bytes += direct.get(i);
        }
        if (bytes != expectedBytes()) {
            state.SkipWithError("read back other bytes than stored");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * tileCount);
}

// MinTime and UseRealTime both become part of the registered name, as "/min_time:2.000/real_time".
// The names main passes to printRatio must follow any change to these options.
BENCHMARK(BM_PutThroughDatabase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PutDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GetThroughDatabase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GetDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Keeps each run's real time to print the two ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // A later run with the same name replaces the earlier time.
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Divides direct by database, so the figure is relative speed: 500 ms for the database and 400 ms
// for direct print 0.80x, and above 1 the database is faster. If a filter left out either run,
// nothing is printed.
void printRatio(const char* what, const std::string& database, const std::string& direct) {
    const auto a = seconds.find(database);
    const auto b = seconds.find(direct);
    if (a != seconds.end() && b != seconds.end() && a->second > 0) {
        std::printf("%s: database %.0f ms, direct %.0f ms, database at %.2fx of direct\n", what, a->second,
                    b->second, b->second / a->second);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // On a memory file system when there is one, so that syncing does not hide the access layer.
    QTemporaryDir dir(QDir("/dev/shm").exists() ? QString("/dev/shm/vellora-bench-XXXXXX")
                                                : QDir::tempPath() + "/vellora-bench-XXXXXX");
    // `dir` deletes the folder when main returns, so it has to stay in scope until all runs are
    // over.
    directory = dir.path().toStdString();
    for (int i = 0; i < tileCount; ++i) {
        tiles.push_back(std::make_shared<const std::string>(randomTile(static_cast<unsigned>(i))));
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio("put", "BM_PutThroughDatabase/min_time:2.000/real_time",
               "BM_PutDirect/min_time:2.000/real_time");
    printRatio("get", "BM_GetThroughDatabase/min_time:2.000/real_time",
               "BM_GetDirect/min_time:2.000/real_time");
    benchmark::Shutdown();
    return 0;
}
