// Random tile reads from a local PMTiles archive with leaf directories,
// through the pmtiles:// source with its directory cache warm and cold,
// beside the bare range read of the same tile bytes through the local-file
// source (the one read a warm lookup costs).
#include <vlr/storage/local_file_source.hpp>
#include <vlr/storage/pmtiles.hpp>
#include <vlr/storage/pmtiles_file_source.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/util/client_options.hpp>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An archive of 65,536 tiles is written to a temporary folder on first use and then shared by all
// runs. Each run reads the same 500 randomly picked tiles, by tile coordinates through readTile or
// by byte range through readRange. Both go through fetch, which turns the sources' callbacks into
// a blocking call by running the Qt event loop, so an application object must exist first. The
// warm run compares both ways of reading before its clock starts, which also fills its directory
// cache, and report turns the passes into per-read figures.
constexpr int kZoom = 8;
constexpr int kLeafEntries = 1024; // 64 leaves: all fit the directory cache
constexpr int kReads = 500;

// Writes 7 bits per byte, lowest first, with the high bit set while more bytes follow: 300 becomes
// 0xAC 0x02. Testing at the end of the loop makes 0 come out as one zero byte instead of nothing.
std::string varint(std::uint64_t n) {
    std::string out;
    do {
        const auto byte = static_cast<char>(n & 0x7f);
        n >>= 7;
        out += n ? static_cast<char>(byte | 0x80) : byte;
    } while (n);
    return out;
}

// Serializes the entries column by column: the count, then all ids, run lengths, lengths and
// offsets. Ids are stored as differences, so 5, 6, 9 become 5, 1, 3. The entries must be in
// ascending order, or the unsigned subtraction would wrap.
std::string directory(const std::vector<vlr::pmtiles::Entry>& entries) {
    std::string out = varint(entries.size());
    std::uint64_t last = 0;
    for (const auto& e : entries) {
        out += varint(e.tileId - last);
        last = e.tileId;
    }
    for (const auto& e : entries) {
        out += varint(e.runLength);
    }
    for (const auto& e : entries) {
        out += varint(e.length);
    }
    for (const auto& e : entries) {
        // Shifted by one because the format reserves 0 for an entry that directly follows the one
        // before; offset 0 is written as 1.
        out += varint(e.offset + 1);
    }
    return out;
}

// Writes the value in little-endian order whatever the host uses: 300 becomes 0x2C, 0x01, then
// zeros up to the size of T. It overwrites bytes in place, so `out` must already reach offset +
// sizeof(T).
template <class T> void put(std::string& out, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[offset + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff);
    }
}

struct Tile {
    int x, y;
    std::uint64_t offset; // absolute, in the file
    std::uint32_t length;
};

// Every tile of one zoom, 1 KiB each, behind leaves of kLeafEntries entries.
struct Archive {
    std::string path;
    std::vector<Tile> tiles;

    // Lays out the tile data first, since the leaves need its offsets, then the leaves, since the
    // root needs theirs, and last the header, which needs the size of every section.
    explicit Archive(const std::string& file)
        : path(file) {
        const int side = 1 << kZoom;
        std::vector<std::pair<std::uint64_t, Tile>> byId;
        for (int x = 0; x < side; ++x) {
            for (int y = 0; y < side; ++y) {
                byId.push_back({vlr::pmtiles::tileId(kZoom, x, y), {x, y, 0, 1024}});
            }
        }
        // Tile ids do not follow x and y order, while directory() needs them ascending. The sort
        // also puts the tile data in id order.
        std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        std::string data;
        std::vector<vlr::pmtiles::Entry> entries;
        for (auto& [id, tile] : byId) {
            // Relative to the data section for now, which is what the directory entries hold. The
            // loop at the end makes it absolute.
            tile.offset = data.size();
            // The letter depends on the id, so tiles with neighbouring ids differ and a read that
            // is off by one tile shows up in checkSameBytes.
            data += std::string(1024, static_cast<char>('a' + id % 26));
            entries.push_back({id, tile.offset, 1024, 1});
        }
        std::string leaves;
        std::vector<vlr::pmtiles::Entry> root;
        for (std::size_t i = 0; i < entries.size(); i += kLeafEntries) {
            // The upper bound is clamped, so a last leaf with fewer entries would still be cut
            // correctly.
            const std::vector<vlr::pmtiles::Entry> chunk(
                entries.begin() + i, entries.begin() + std::min(entries.size(), i + kLeafEntries));
            const std::string leaf = directory(chunk);
            // A run length of 0 marks an entry that points to a leaf directory rather than a tile.
            // Its id is the first in the leaf, and its offset counts from the start of the leaf
            // section.
            root.push_back({chunk.front().tileId, leaves.size(), static_cast<std::uint32_t>(leaf.size()), 0});
            leaves += leaf;
        }
        const std::string rootBytes = directory(root);

        std::string header(vlr::pmtiles::kHeaderSize, '\0');
        header.replace(0, 7, "PMTiles");
        header[7] = 3;
        // The sections follow each other without gaps in the order header, root, leaves, data.
        // Each offset is therefore the sum of the sizes before it, and the write below has to keep
        // that order.
        const std::uint64_t leafOffset = header.size() + rootBytes.size();
        const std::uint64_t dataOffset = leafOffset + leaves.size();
        put<std::uint64_t>(header, 8, header.size());
        put<std::uint64_t>(header, 16, rootBytes.size());
        put<std::uint64_t>(header, 40, leafOffset);
        put<std::uint64_t>(header, 48, leaves.size());
        put<std::uint64_t>(header, 56, dataOffset);
        put<std::uint64_t>(header, 64, data.size());
        // These two bytes declare directories and tiles uncompressed, which is how both are
        // written here.
        header[97] = 1;
        header[98] = 1;
        header[100] = kZoom;
        header[101] = kZoom;
        // The temporary stream is closed at the end of this statement, so the whole file is
        // written out before anything reads it.
        std::ofstream(path, std::ios::binary) << header << rootBytes << leaves << data;

        for (auto& [id, tile] : byId) {
            // Now counted from the start of the file, as readRange needs; the entries already
            // written keep their relative offsets.
            tile.offset += dataOffset;
            tiles.push_back(tile);
        }
    }
};

// The folder is declared first, so it exists before the archive is written and is removed only
// after the archive object is gone.
Archive& archive() {
    static QTemporaryDir dir;
    static Archive instance(dir.path().toStdString() + "/bench.pmtiles");
    return instance;
}

// The fixed seed returns the same list on every call, so all runs read the same tiles in the same
// order. A tile can occur twice. The pointers stay valid because the archive's vector no longer
// changes.
std::vector<const Tile*> randomTiles() {
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> pick(0, archive().tiles.size() - 1);
    std::vector<const Tile*> out;
    for (int i = 0; i < kReads; ++i) {
        out.push_back(&archive().tiles[pick(random)]);
    }
    return out;
}

// The callback writes to the local `answer` by reference, so this must not return before the reply
// is in. An error or a reply without data throws and ends the program instead of being timed as a
// read.
std::string fetch(vlr::FileSource& source, const vlr::Resource& resource) {
    std::optional<vlr::Response> answer;
    auto request = source.request(resource, [&](vlr::Response r) { answer = std::move(r); });
    while (!answer) {
        // Sleeps until an event arrives instead of spinning, so waiting adds little to the CPU
        // time that report shows.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (answer->error || !answer->data) {
        throw std::runtime_error("read failed: " + (answer->error ? answer->error->message : std::string()));
    }
    return *answer->data;
}

std::string readTile(vlr::FileSource& source, const Tile& tile) {
    return fetch(source, vlr::Resource::tile("pmtiles://file://" + archive().path, 1, tile.x, tile.y, kZoom,
                                             vlr::Resource::TileScheme::XYZ));
}

std::string readRange(vlr::FileSource& source, const Tile& tile) {
    vlr::Resource resource(vlr::Resource::Kind::Source, "file://" + archive().path);
    // Both ends are inclusive, hence the minus one: offset 5000 with length 1024 asks for bytes
    // 5000 to 6023.
    resource.dataRange = std::make_pair(tile.offset, tile.offset + tile.length - 1);
    return fetch(source, resource);
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reads per second, and CPU seconds of the whole process (every thread) per read.
void report(benchmark::State& state, double cpuStart) {
    const auto reads = static_cast<double>(state.iterations()) * kReads;
    // The library divides a rate counter by the measured time, which is real time for these runs.
    state.counters["reads_per_second"] = benchmark::Counter(reads, benchmark::Counter::kIsRate);
    state.counters["process_cpu_us_per_read"] = (processSeconds() - cpuStart) * 1e6 / reads;
}

void checkSameBytes(vlr::FileSource& pmtiles, vlr::FileSource& local) {
    for (const Tile* tile : randomTiles()) {
        if (readTile(pmtiles, *tile) != readRange(local, *tile)) {
            throw std::runtime_error("the archive and the bare range read disagree");
        }
    }
}

const vlr::ClientOptions clientOptions = vlr::ClientOptions().withName("bench").withVersion("1");

void BM_PMTilesWarmCache(benchmark::State& state) {
    vlr::PMTilesFileSource source({}, clientOptions);
    vlr::LocalFileSource local({}, clientOptions);
    // Reads exactly the tiles timed below, so the header and each leaf they need have been read
    // once before the loop.
    checkSameBytes(source, local);
    const auto tiles = randomTiles();
    const double cpu = processSeconds();
    for (auto _ : state) {
        for (const Tile* tile : tiles) {
            benchmark::DoNotOptimize(readTile(source, *tile));
        }
    }
    report(state, cpu);
}

void BM_PMTilesColdCache(benchmark::State& state) {
    const auto tiles = randomTiles();
    const double cpu = processSeconds();
    for (auto _ : state) {
        // A fresh source has no header and no directory yet; its thread's start
        // and end are not what is measured.
        state.PauseTiming();
        auto source = std::make_unique<vlr::PMTilesFileSource>(vlr::ResourceOptions(), clientOptions);
        state.ResumeTiming();
        // Only the start of a pass is fully cold. With 64 leaves, at least 436 of the 500 reads
        // fall in a leaf that an earlier read of the same pass has used.
        for (const Tile* tile : tiles) {
            benchmark::DoNotOptimize(readTile(*source, *tile));
        }
        state.PauseTiming();
        source.reset();
        state.ResumeTiming();
    }
    report(state, cpu);
}

void BM_BareRangeRead(benchmark::State& state) {
    vlr::LocalFileSource local({}, clientOptions);
    const auto tiles = randomTiles();
    // Read after randomTiles(), whose first call builds the archive; the other way round that work
    // would count as CPU time of the reads.
    const double cpu = processSeconds();
    for (auto _ : state) {
        for (const Tile* tile : tiles) {
            benchmark::DoNotOptimize(readRange(local, *tile));
        }
    }
    report(state, cpu);
}

// Real time is used because the calling thread sleeps in the event loop while a read is under way,
// which its own CPU time would not show.
BENCHMARK(BM_BareRangeRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PMTilesWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PMTilesColdCache)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
