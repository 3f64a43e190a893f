// Decoding and building the elevation data of 256 raster-DEM tiles, as the tiles' worker does
// it (the image header checked, the PNG decoded through the platform's decoder, the bordered
// grid built), beside Qt's bare decode of the same bytes into a QImage. The tiles are the demo
// terrain's, both encodings, taken in turn.
#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/tile/image_tile_worker.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"

#include <QByteArray>
#include <QImage>

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vlr;

// main() reads the distinct tiles of both archives, checks that the two decoders agree on each of
// them, and only then fills the shared list by repeating them. Both benchmarks walk that whole
// list in every iteration, so their times cover the same bytes and can be compared directly. The
// list has to be complete before the benchmarks run, and they only read it.
constexpr std::size_t kTiles = 256;

// The encoding matters only to the bucket, which needs it to read heights from the colours; Qt's
// decode ignores it.
struct DemTile {
    std::string bytes;
    Tileset::DEMEncoding encoding;
};

std::vector<DemTile> tiles;

// Returns each tile's blob as stored. The query sets no order, so callers must not rely on one.
std::vector<std::string> readArchive(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT tile_data FROM tiles", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("no tiles table in " + path);
    }
    std::vector<std::string> result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        // The blob belongs to SQLite and is valid only until the next step, so the bytes are
        // copied here.
        result.emplace_back(blob, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Qt recognises the format from the bytes themselves and returns a null image when it cannot
// decode them.
QImage qtDecode(const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

void BM_QtDecode(benchmark::State& state) {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) {
        for (const DemTile& tile : tiles) {
            const QImage image = qtDecode(tile.bytes);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tiles.size()));
}

void BM_DecodeAndDEMData(benchmark::State& state) {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) {
        for (const DemTile& tile : tiles) {
            // The bucket is made and destroyed within the pass, so freeing the grid is part of the
            // measured time.
            const auto bucket = makeHillshadeBucket(tile.bytes, {0, tile.encoding});
            benchmark::DoNotOptimize(bucket->getDEMData().image->data.get());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tiles.size()));
}

BENCHMARK(BM_QtDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndDEMData)->Unit(benchmark::kMillisecond);

// Both sides must see the same pixels: the grid's inside is the decoded image, byte for byte.
void checkAgreement(const DemTile& tile) {
    // Fixes the layout to four bytes per pixel in the order R, G, B, A, whatever format the
    // decoder chose. A failed decode stays null and is caught below.
    const QImage image = qtDecode(tile.bytes).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const auto bucket = makeHillshadeBucket(tile.bytes, {0, tile.encoding});
    const DEMData& dem = bucket->getDEMData();
    // The grid has one side length for both directions, so only square tiles pass.
    if (image.isNull() || image.width() != dem.dim || image.height() != dem.dim) {
        throw std::runtime_error("the decodes disagree on the tile's size");
    }
    for (int y = 0; y < dem.dim; ++y) {
        for (int x = 0; x < dem.dim; ++x) {
            std::uint32_t expected = 0;
            // Copies the pixel's four bytes as they lie in memory, so both sides are compared in
            // the machine's own byte order.
            std::memcpy(&expected, image.constScanLine(y) + 4 * x, 4);
            if (dem.get(x, y) != expected) {
                throw std::runtime_error("the decodes disagree at " + std::to_string(x) + ", " +
                                         std::to_string(y));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<DemTile> distinct;
    for (const auto& [name, encoding] : {std::pair{"caskel", Tileset::DEMEncoding::Caskel},
                                         std::pair{"terrarium", Tileset::DEMEncoding::Terrarium}}) {
        for (auto& bytes : readArchive(std::string(VELLORA_DEMO_DATA) + "/terrain-" + name + ".mbtiles")) {
            distinct.push_back({std::move(bytes), encoding});
        }
    }
    // A disagreement throws out of main, so no times are printed for decoders that differ.
    for (const DemTile& tile : distinct) {
        checkAgreement(tile);
    }
    // Cycles through the distinct tiles: with 10 of them, entry 12 is tile 2 again.
    for (std::size_t i = 0; i < kTiles; ++i) {
        tiles.push_back(distinct[i % distinct.size()]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
