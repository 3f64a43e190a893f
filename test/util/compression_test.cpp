/*
 * Checks packing and unpacking of strings as zlib or gzip, the errors for damaged input, the cap
 * on unpacked size and the recognition of packed data by its first bytes. The window bits argument
 * picks the format as in zlib: 15 for a zlib stream, 31 for gzip, 47 to detect either one when
 * unpacking. Failures arrive as runtime_error.
 */
#include <vlr/util/compression.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>

using namespace vlr::util;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string randomBytes(size_t size) {
    std::mt19937 random(7);
    std::string data(size, '\0');
    for (auto& c : data) {
        c = static_cast<char>(random() & 0xff);
    }
    return data;
}

} // namespace

TEST(Compression, RoundTrip) {
    struct Row {
        const char* name;
        std::string data;
    };
    // The binary row passes its length, as a plain literal would end at the first nul. Packing the
    // empty string still yields a header and a checksum, unlike the zero bytes that must fail
    // further down.
    const Row rows[] = {
        {"empty", ""},
        {"text", "the quick brown fox jumps over the lazy dog"},
        {"binary with nul", std::string("\0\1\2\0\xff", 5)},
        {"repetitive, many output blocks", std::string(3 * 1024 * 1024, 'a')},
        {"incompressible", randomBytes(100000)},
    };
    for (const auto& row : rows) {
        const std::string packed = compress(row.data);
        EXPECT_EQ(decompress(packed), row.data) << row.name;
        // Readers of tiles and cached resources detect zlib or gzip from the header.
        EXPECT_EQ(decompress(packed, 47), row.data) << row.name;
        EXPECT_EQ(decompress(compress(row.data, 31), 47), row.data) << row.name;
    }
}

TEST(Compression, CorruptInputFailsCleanly) {
    const std::string packed = compress(std::string(100000, 'x') + randomBytes(1000));
    std::string badHeader = packed;
    // The first two bytes of a zlib stream, read as one number, must be a multiple of 31; this
    // change breaks that.
    badHeader[0] = '\x13';
    std::string badBody = packed;
    // Past the two header bytes and well before the checksum, so the damage lies in the deflate
    // data.
    for (size_t i = 10; i < 30; ++i) {
        badBody[i] = static_cast<char>(~badBody[i]);
    }
    std::string badChecksum = packed;
    // A zlib stream ends with the Adler-32 of its data, so the content unpacks in full before this
    // damage shows.
    badChecksum.back() = static_cast<char>(~badChecksum.back());
    // The text is zlib's message, or ours when zlib has none; nullptr where
    // zlib's wording depends on where the damage falls.
    struct Row {
        const char* name;
        std::string data;
        int windowBits;
        const char* text;
    };
    const Row rows[] = {
        {"empty", "", 47, "decompression error"},
        {"not compressed", "plain text that is no stream", 47, nullptr},
        {"truncated", packed.substr(0, packed.size() / 2), 47, "decompression error"},
        {"truncated by one byte", packed.substr(0, packed.size() - 1), 15, "decompression error"},
        {"bad header", badHeader, 15, "incorrect header check"},
        {"bad body", badBody, 47, nullptr},
        {"bad checksum", badChecksum, 15, "incorrect data check"},
        {"gzip read as zlib", compress("gzip", 31), 15, "incorrect header check"},
    };
    for (const auto& row : rows) {
        try {
            decompress(row.data, row.windowBits);
            ADD_FAILURE() << row.name << " was accepted";
        } catch (const std::runtime_error& e) {
            if (row.text) {
                EXPECT_STREQ(e.what(), row.text) << row.name;
            }
        }
    }
}

TEST(Compression, RejectsBadWindowBits) {
    try {
        // No window size in zlib matches 99, so set-up fails before any data is looked at.
        compress("x", 99);
        ADD_FAILURE() << "deflate accepted window bits 99";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to initialize deflate");
    }
    try {
        decompress("x", 99);
        ADD_FAILURE() << "inflate accepted window bits 99";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to initialize inflate");
    }
}

// A few kilobytes can inflate to gigabytes; the output is bounded.
TEST(Compression, OutputIsBounded) {
    const std::string atLimit = compress(std::string(kMaxDecompressedSize, '\0'));
    EXPECT_EQ(decompress(atLimit).size(), kMaxDecompressedSize);

    const std::string bomb = compress(std::string(kMaxDecompressedSize + 1, '\0'));
    // The packed form is small, so a check on input size alone would not stop it.
    EXPECT_LT(bomb.size(), size_t{1024 * 1024});
    EXPECT_THROW(decompress(bomb, 47), std::runtime_error);
}

TEST(Compression, RecognisesCompressedPayloads) {
    struct Row {
        std::string bytes;
        bool compressed;
    };
    // Two bytes are too few even with the gzip mark. For zlib the pair must be a multiple of 31:
    // 0x7801 is 31 * 991, while 0x7800 is one short.
    const Row rows[] = {
        {std::string("\x1f\x8b", 2), false},
        {std::string("\x1f\x8b\x08", 3), true},
        {std::string("\x78\x9c\x00", 3), true},
        {std::string("\x78\x01\x00", 3), true},
        {std::string("\x78\x5e\x00", 3), true},
        {std::string("\x78\xda\x00", 3), true},
        {std::string("\x78\x00\x00", 3), false},
        {std::string("{\"a\":1}"), false},
        {"", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(vlr::util::isCompressed(row.bytes), row.compressed) << row.bytes.size();
    }
    EXPECT_TRUE(vlr::util::isCompressed(vlr::util::compress(std::string(100, 'a'))));
}
