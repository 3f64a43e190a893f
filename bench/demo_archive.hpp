// The tiles of the demo archive, inflated, for the benchmarks that read it.
#pragma once

#include <vlr/util/compression.hpp>
#include <vlr/util/tile_id.hpp>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlr::bench {

// Reads every row of the archive into memory as a tile with its id and its inflated bytes, so that
// later work on the tiles needs no database. The bytes are shared and constant, so copying a tile
// copies a pointer, not the data. The vertex count starts at 0 and is not filled in here.
struct DemoTile {
    CanonicalTileID id;
    std::shared_ptr<const std::string> bytes;
    std::size_t vertices = 0;
};

inline std::string tileName(const CanonicalTileID& id) {
    return std::to_string(id.z) + "/" + std::to_string(id.x) + "/" + std::to_string(id.y);
}

// Throws when the archive cannot be opened or has no suitable table. Tiles come in whatever order
// SQLite returns them.
inline std::vector<DemoTile> readDemoArchive(const char* path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error(std::string("cannot open ") + path);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1,
                           &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error(std::string("no tiles table in ") + path);
    }
    std::vector<DemoTile> result;
    // The row is flipped to count from the north: at zoom 2, archive row 0 becomes 4 - 1 - 0 = 3.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto z = static_cast<std::uint8_t>(sqlite3_column_int(statement, 0));
        const auto x = static_cast<std::uint32_t>(sqlite3_column_int(statement, 1));
        // The archive counts rows from the south.
        const auto y = static_cast<std::uint32_t>((1 << z) - 1 - sqlite3_column_int(statement, 2));
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, 3));
        // Copied because SQLite's blob is valid only until the next step.
        const std::string compressed(blob, static_cast<std::size_t>(sqlite3_column_bytes(statement, 3)));
        result.push_back({CanonicalTileID(z, x, y),
                          std::make_shared<const std::string>(util::decompress(compressed, 47)), 0});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

} // namespace vlr::bench
