/*
 * Checks the PMTiles format code on bytes built in memory: tile ids, the header and directories.
 * The two helpers compose the input, and refusals are compared by their full text, because the
 * file source puts these texts into its own error messages. The tests share no data and can run in
 * any order.
 */
#include <vlr/storage/pmtiles.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Takes ints, so values above 127 such as 0xac need no cast at the call, and appends one by one,
// so zero bytes are kept.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// Writes the low byte first on any host. The string is not grown, so offset + sizeof(T) must lie
// within it. A negative value keeps its two's complement bytes: -5 as int32_t gives fb ff ff ff.
template <class T> void put(std::string& out, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[offset + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff);
    }
}

} // namespace

TEST(PMTilesTileId, MatchesTheHilbertOrderPerZoom) {
    const struct {
        int z;
        std::uint32_t x, y;
        // Zoom z starts after the tiles of all lower zooms, at (4^z - 1) / 3, so zoom 3 starts at
        // 21. 3/7/0 is the last of its 64 tiles: 21 + 63 = 84.
        std::uint64_t id;
    } rows[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 1},
        {1, 0, 1, 2},
        {1, 1, 1, 3},
        {1, 1, 0, 4},
        {2, 2, 0, 19},
        {3, 7, 0, 84},
        {2, 0, 0, 5},
        {2, 3, 0, 20},
        // The last tile of zoom 31 is the largest id there is.
        {31, 0x7fffffff, 0, ((std::uint64_t{1} << 62) - 1) / 3 + (std::uint64_t{1} << 62) - 1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(pmtiles::tileId(static_cast<std::uint8_t>(r.z), r.x, r.y), r.id)
            << r.z << "/" << r.x << "/" << r.y;
    }
}

TEST(PMTilesTileId, RefusesTilesOutsideTheirZoom) {
    // Zoom 32 would have 4^32 = 2^64 tiles, more than 64 bits can number.
    EXPECT_THROW(pmtiles::tileId(32, 0, 0), pmtiles::ZoomTooLargeError);
    EXPECT_THROW(pmtiles::tileId(2, 4, 0), pmtiles::TileOutOfBoundsError);
    EXPECT_THROW(pmtiles::tileId(0, 0, 1), pmtiles::TileOutOfBoundsError);
    // A negative column handed on as unsigned is far outside.
    EXPECT_THROW(pmtiles::tileId(5, static_cast<std::uint32_t>(-1), 0), pmtiles::TileOutOfBoundsError);
    // The same calls again for their texts; that they throw is already checked above.
    try {
        pmtiles::tileId(32, 0, 0);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "tile zoom exceeds 64-bit limit");
    }
    try {
        pmtiles::tileId(2, 4, 0);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "tile x/y outside zoom level bounds");
    }
}

TEST(PMTilesHeader, ReadsEveryFieldLittleEndian) {
    std::string raw(127, '\0');
    std::memcpy(raw.data(), "PMTiles", 7);
    raw[7] = 3;
    put<std::uint64_t>(raw, 8, 127);
    // Eight different bytes, so a wrong byte order or width shows.
    put<std::uint64_t>(raw, 16, 0x0102030405060708);
    put<std::uint64_t>(raw, 56, 1000);
    raw[97] = 2;
    raw[98] = 1;
    raw[100] = 3;
    raw[101] = 14;
    // Degrees times 10^7: this is -180.
    put<std::int32_t>(raw, 102, -1800000000);
    put<std::int32_t>(raw, 114, 850511287);
    raw[118] = 7;
    put<std::int32_t>(raw, 123, -5);

    const auto header = pmtiles::decodeHeader(raw + "trailing bytes are not read");
    EXPECT_EQ(header.rootDirectoryOffset, 127u);
    EXPECT_EQ(header.rootDirectoryLength, 0x0102030405060708u);
    EXPECT_EQ(header.tileDataOffset, 1000u);
    EXPECT_EQ(header.internalCompression, pmtiles::Gzip);
    EXPECT_EQ(header.tileCompression, pmtiles::None);
    EXPECT_EQ(header.minZoom, 3);
    EXPECT_EQ(header.maxZoom, 14);
    EXPECT_EQ(header.minLonE7, -1800000000);
    EXPECT_EQ(header.maxLatE7, 850511287);
    EXPECT_EQ(header.centerZoom, 7);
    EXPECT_EQ(header.centerLatE7, -5);
}

TEST(PMTilesHeader, RefusesWhatIsNotVersionThree) {
    std::string good(127, '\0');
    std::memcpy(good.data(), "PMTiles", 7);
    good[7] = 3;
    std::string version2 = good;
    version2[7] = 2;
    // The magic is tested before the length: six bytes fail as magic, while seven good ones, or
    // 126, pass that test and get the version text.
    const struct {
        std::string bytes;
        std::string message;
    } rows[] = {
        {"", "pmtiles magic number exception"},
        {"PMTile", "pmtiles magic number exception"},
        {"PMTilez" + good.substr(7), "pmtiles magic number exception"},
        {version2, "pmtiles version: must be 3"},
        {good.substr(0, 126), "pmtiles version: must be 3"},
        {"PMTiles", "pmtiles version: must be 3"},
    };
    for (const auto& r : rows) {
        try {
            pmtiles::decodeHeader(r.bytes);
            ADD_FAILURE() << "accepted " << r.bytes.size() << " bytes";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), r.message) << r.bytes.size() << " bytes";
        }
    }
}

TEST(PMTilesDirectory, DecodesRunsAndRelativeOffsets) {
    // Three entries: ids 5, 6, 9; runs 1, 0, 2; lengths 10, 20, 30; offsets 0,
    // "after the previous" (10), 100.
    const auto entries = pmtiles::decodeDirectory(bytes({3, 5, 1, 3, 1, 0, 2, 10, 20, 30, 1, 0, 101}));
    // Ids are stored as differences, 5, 1, 3 giving 5, 6, 9, and offsets plus one, so 101 is 100.
    // A stored 0 means right after the previous entry: 0 + 10 = 10.
    const std::vector<pmtiles::Entry> expected = {{5, 0, 10, 1}, {6, 10, 20, 0}, {9, 100, 30, 2}};
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(pmtiles::decodeDirectory(bytes({0})).empty());
    // Multi-byte varints: id 300, length 128.
    const auto wide = pmtiles::decodeDirectory(bytes({1, 0xac, 0x02, 1, 0x80, 0x01, 1}));
    // 0xac 0x02 is 0x2c + (2 << 7) = 44 + 256 = 300.
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].tileId, 300u);
    EXPECT_EQ(wide[0].length, 128u);
}

TEST(PMTilesDirectory, RefusesMalformedBytes) {
    std::string overlong(11, '\xff');
    // A count needs at least four bytes per entry: one entry with three bytes left is malformed at
    // once, while two with eight pass that check and run out in the last varint. The tenth byte of
    // a varint has room for bit 63 alone, so 0x02 there is too much. The length 0x10 << 28 is
    // 2^32, one above the limit, and an id of 2^64 - 1 plus 1 would wrap.
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } rows[] = {
        {"empty", "", "end of buffer exception"},
        {"varint cut off", bytes({0x80}), "end of buffer exception"},
        {"offsets cut off", bytes({1, 5, 1, 10}), "malformed directory exception"},
        {"entries cut off", bytes({2, 5, 1, 1, 1, 10, 10, 1, 0x80}), "end of buffer exception"},
        {"count beyond the bytes", bytes({0xff, 0xff, 0xff, 0xff, 0x0f, 1, 1, 1, 1}),
         "malformed directory exception"},
        {"eleven-byte varint", overlong, "varint too long exception"},
        {"varint beyond 64 bits", bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}),
         "varint too long exception"},
        {"bytes left over", bytes({1, 5, 1, 10, 1, 0}), "malformed directory exception"},
        {"first offset relative", bytes({1, 5, 1, 10, 0}), "malformed directory exception"},
        {"length beyond 32 bits", bytes({1, 5, 1, 0x80, 0x80, 0x80, 0x80, 0x10, 1}),
         "malformed directory exception"},
        {"ids beyond 64 bits",
         bytes({2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 1, 1, 1, 1, 1, 1, 1, 1}),
         "malformed directory exception"},
    };
    for (const auto& r : rows) {
        try {
            pmtiles::decodeDirectory(r.bytes);
            ADD_FAILURE() << r.name << " was accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), r.message) << r.name;
        }
    }
}
