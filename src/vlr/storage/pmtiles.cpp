/*
 * Turns raw PMTiles bytes into a header, a list of directory entries, or a numeric tile id. Header
 * fields are read at fixed little-endian offsets once the length has been checked. Directories are
 * read as a stream of varints, through a reader whose single position moves forward as values are
 * taken, so the order of the reads is the format itself. Input that breaks a rule ends in one of
 * the typed exceptions and no partial result is returned.
 */
#include <vlr/storage/pmtiles.hpp>

#include <cstring>
#include <limits>

namespace vlr::pmtiles {

namespace {

// Does no bounds check: the caller must have made sure that offset + sizeof(T) bytes exist.
template <class T> T readLittleEndian(std::string_view bytes, std::size_t offset) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // The step through unsigned char matters where char is signed: 0x80 would otherwise be
        // sign-extended and set the higher bits too.
        value |= static_cast<std::make_unsigned_t<T>>(static_cast<unsigned char>(bytes[offset + i]))
                 << (8 * i);
    }
    return static_cast<T>(value);
}

class VarintReader {
public:
    explicit VarintReader(std::string_view bytes)
        : bytes_(bytes) {}

    // Takes seven bits per byte, lowest group first, until a byte has its high bit clear. Bytes AC
    // 02 give 44 + (2 << 7) = 300.
    std::uint64_t next() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (position_ == bytes_.size()) {
                throw EndOfBufferError();
            }
            const auto byte = static_cast<unsigned char>(bytes_[position_++]);
            // The tenth byte may only carry the top bit of a 64-bit value.
            if (shift == 63 && byte > 1) {
                throw VarintTooLongError();
            }
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        throw VarintTooLongError();
    }

    // Refuses a value above 32 bits instead of cutting it, since a cut length would still look
    // valid.
    std::uint32_t next32() {
        const std::uint64_t value = next();
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            throw MalformedDirectoryError();
        }
        return static_cast<std::uint32_t>(value);
    }

    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

} // namespace

Header decodeHeader(std::string_view bytes) {
    if (bytes.size() < 7 || bytes.substr(0, 7) != "PMTiles") {
        throw MagicNumberError();
    }
    // The size test comes first so that bytes[7] exists. It also covers the reads below, the last
    // of which ends at 123 + 4 = 127.
    if (bytes.size() < kHeaderSize || static_cast<unsigned char>(bytes[7]) != 3) {
        throw VersionError();
    }
    Header header;
    header.rootDirectoryOffset = readLittleEndian<std::uint64_t>(bytes, 8);
    header.rootDirectoryLength = readLittleEndian<std::uint64_t>(bytes, 16);
    header.metadataOffset = readLittleEndian<std::uint64_t>(bytes, 24);
    header.metadataLength = readLittleEndian<std::uint64_t>(bytes, 32);
    header.leafDirectoriesOffset = readLittleEndian<std::uint64_t>(bytes, 40);
    header.leafDirectoriesLength = readLittleEndian<std::uint64_t>(bytes, 48);
    header.tileDataOffset = readLittleEndian<std::uint64_t>(bytes, 56);
    header.tileDataLength = readLittleEndian<std::uint64_t>(bytes, 64);
    header.addressedTiles = readLittleEndian<std::uint64_t>(bytes, 72);
    header.tileEntries = readLittleEndian<std::uint64_t>(bytes, 80);
    header.tileContents = readLittleEndian<std::uint64_t>(bytes, 88);
    header.clustered = bytes[96] == 1;
    header.internalCompression = static_cast<std::uint8_t>(bytes[97]);
    header.tileCompression = static_cast<std::uint8_t>(bytes[98]);
    header.tileType = static_cast<std::uint8_t>(bytes[99]);
    header.minZoom = static_cast<std::uint8_t>(bytes[100]);
    header.maxZoom = static_cast<std::uint8_t>(bytes[101]);
    header.minLonE7 = readLittleEndian<std::int32_t>(bytes, 102);
    header.minLatE7 = readLittleEndian<std::int32_t>(bytes, 106);
    header.maxLonE7 = readLittleEndian<std::int32_t>(bytes, 110);
    header.maxLatE7 = readLittleEndian<std::int32_t>(bytes, 114);
    header.centerZoom = static_cast<std::uint8_t>(bytes[118]);
    header.centerLonE7 = readLittleEndian<std::int32_t>(bytes, 119);
    header.centerLatE7 = readLittleEndian<std::int32_t>(bytes, 123);
    return header;
}

std::uint64_t tileId(std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    if (z >= 32) {
        throw ZoomTooLargeError();
    }
    const std::uint64_t side = std::uint64_t{1} << z;
    if (x >= side || y >= side) {
        throw TileOutOfBoundsError();
    }
    // Sum of 4^i for the zooms below z: for z = 2 it is (16 - 1) / 3 = 5, that is 1 + 4. At z = 31
    // the shift is 62, which still fits.
    const std::uint64_t lowerZooms = ((std::uint64_t{1} << (2 * z)) - 1) / 3;

    // Hilbert index by quadrant, rotating and flipping the rest of the curve
    // into the canonical orientation at each level.
    std::uint64_t tx = x;
    std::uint64_t ty = y;
    std::uint64_t d = 0;
    for (std::uint64_t s = side / 2; s > 0; s /= 2) {
        const std::uint64_t rx = (tx & s) ? 1 : 0;
        const std::uint64_t ry = (ty & s) ? 1 : 0;
        // Quadrants (0,0), (0,1), (1,1), (1,0) rank 0, 1, 2, 3, and each holds s * s tiles. At
        // zoom 1, tile (1,0) gets d = 3 and so id 1 + 3 = 4.
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                // Inverts all bits below side. The higher ones were already used, so only the
                // lower bits still to be tested matter.
                tx = side - 1 - tx;
                ty = side - 1 - ty;
            }
            std::swap(tx, ty);
        }
    }
    return lowerZooms + d;
}

// The entries are stored by column: all id deltas, then all run lengths, all lengths and all
// offsets. Hence four loops, whose order must not change.
std::vector<Entry> decodeDirectory(std::string_view bytes) {
    VarintReader reader(bytes);
    const std::uint64_t count = reader.next();
    // Each entry takes at least one byte in each of its four runs: a count the
    // bytes cannot hold is refused before anything is allocated.
    if (count > reader.remaining() / 4) {
        throw MalformedDirectoryError();
    }
    std::vector<Entry> entries(count);

    std::uint64_t lastId = 0;
    for (auto& entry : entries) {
        const std::uint64_t delta = reader.next();
        // Tested before adding, so ids cannot wrap. They therefore never decrease, which a binary
        // search over the result relies on.
        if (delta > std::numeric_limits<std::uint64_t>::max() - lastId) {
            throw MalformedDirectoryError();
        }
        lastId += delta;
        entry.tileId = lastId;
    }
    for (auto& entry : entries) {
        entry.runLength = reader.next32();
    }
    for (auto& entry : entries) {
        entry.length = reader.next32();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t stored = reader.next();
        if (stored == 0) {
            // "Right after the previous entry", which the first one has not.
            if (i == 0) {
                throw MalformedDirectoryError();
            }
            // Needs the lengths decoded above: after an entry at offset 0 with length 100, a
            // stored 0 means offset 100. Explicit offsets are stored plus one, so a stored 1 means
            // offset 0.
            entries[i].offset = entries[i - 1].offset + entries[i - 1].length;
        } else {
            entries[i].offset = stored - 1;
        }
    }
    if (reader.remaining() != 0) {
        throw MalformedDirectoryError();
    }
    return entries;
}

} // namespace vlr::pmtiles
