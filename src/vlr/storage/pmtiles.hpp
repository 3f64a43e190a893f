#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

// Decoding of version 3 PMTiles archives: the fixed header, tile ids and
// directories. Pure functions over the caller's bytes; any thread.
namespace vlr::pmtiles {

inline constexpr std::size_t kHeaderSize = 127;

enum Compression : std::uint8_t { Unknown = 0, None = 1, Gzip = 2, Brotli = 3, Zstd = 4 };

struct Header {
    std::uint64_t rootDirectoryOffset = 0;
    std::uint64_t rootDirectoryLength = 0;
    std::uint64_t metadataOffset = 0;
    std::uint64_t metadataLength = 0;
    std::uint64_t leafDirectoriesOffset = 0;
    std::uint64_t leafDirectoriesLength = 0;
    std::uint64_t tileDataOffset = 0;
    std::uint64_t tileDataLength = 0;
    std::uint64_t addressedTiles = 0;
    std::uint64_t tileEntries = 0;
    std::uint64_t tileContents = 0;
    bool clustered = false;
    std::uint8_t internalCompression = Unknown;
    std::uint8_t tileCompression = Unknown;
    std::uint8_t tileType = 0;
    std::uint8_t minZoom = 0;
    std::uint8_t maxZoom = 0;
    std::int32_t minLonE7 = 0;
    std::int32_t minLatE7 = 0;
    std::int32_t maxLonE7 = 0;
    std::int32_t maxLatE7 = 0;
    std::uint8_t centerZoom = 0;
    std::int32_t centerLonE7 = 0;
    std::int32_t centerLatE7 = 0;
};

struct Entry {
    std::uint64_t tileId = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    // 0 marks an entry that points to a leaf directory.
    std::uint32_t runLength = 0;

    bool operator==(const Entry&) const = default;
};

// Each failure of the decoder has its own type; what() is the fixed text.
struct MagicNumberError : std::runtime_error {
    MagicNumberError()
        : std::runtime_error("pmtiles magic number exception") {}
};
struct VersionError : std::runtime_error {
    VersionError()
        : std::runtime_error("pmtiles version: must be 3") {}
};
struct MalformedDirectoryError : std::runtime_error {
    MalformedDirectoryError()
        : std::runtime_error("malformed directory exception") {}
};
struct VarintTooLongError : std::runtime_error {
    VarintTooLongError()
        : std::runtime_error("varint too long exception") {}
};
struct EndOfBufferError : std::runtime_error {
    EndOfBufferError()
        : std::runtime_error("end of buffer exception") {}
};
struct ZoomTooLargeError : std::runtime_error {
    ZoomTooLargeError()
        : std::runtime_error("tile zoom exceeds 64-bit limit") {}
};
struct TileOutOfBoundsError : std::runtime_error {
    TileOutOfBoundsError()
        : std::runtime_error("tile x/y outside zoom level bounds") {}
};

// Reads the first 127 bytes; fewer bytes are a version error.
Header decodeHeader(std::string_view bytes);

// The count of all tiles of lower zooms plus the Hilbert index of (x, y).
std::uint64_t tileId(std::uint8_t z, std::uint32_t x, std::uint32_t y);

// The entries of one (already inflated) directory, in tile-id order. Every
// byte must be consumed.
std::vector<Entry> decodeDirectory(std::string_view bytes);

} // namespace vlr::pmtiles
