/*
 * Packs and unpacks whole strings in memory through zlib, and recognises packed data by its first
 * two bytes. Both directions run the same loop: fill a fixed block on the stack, append what was
 * produced, and go on while zlib answers Z_OK. Only Z_STREAM_END counts as success; other outcomes
 * throw std::runtime_error after the stream is released.
 */
#include <vlr/util/compression.hpp>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vlr::util {

namespace {

constexpr std::size_t blockSize = 16384;

// zlib counts input in uInt; a larger buffer would be silently cut short.
void checkInputSize(const std::string& data) {
    if (data.size() > std::numeric_limits<uInt>::max()) {
        throw std::runtime_error("input too large for zlib");
    }
}

// The stream handling here is written for zlib 1.x.
const bool zlibVersionChecked = [] {
    // Only the major digit is compared. This runs during static initialization, where no caller
    // can catch the exception, so a mismatch ends the program.
    const char* running = zlibVersion();
    if (running[0] != '1') {
        char message[96];
        std::snprintf(message, sizeof message,
                      "zlib version mismatch: headers report %s, but library reports %s", ZLIB_VERSION,
                      running);
        throw std::runtime_error(message);
    }
    return true;
}();

} // namespace

std::string compress(const std::string& raw, int windowBits) {
    checkInputSize(raw);
    z_stream stream;
    // Zeroed allocator fields make zlib use its own default allocation functions.
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("failed to initialize deflate");
    }

    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());

    std::string result;
    char out[blockSize];
    int code;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = sizeof out;
        // All input is present from the start, hence Z_FINISH. Z_OK then means the block was
        // filled too early: 40000 bytes of output take blocks of 16384, 16384 and 7232.
        code = deflate(&stream, Z_FINISH);
        result.append(out, sizeof out - stream.avail_out);
    } while (code == Z_OK);

    const std::string message = stream.msg ? stream.msg : "compression error";
    deflateEnd(&stream);
    if (code != Z_STREAM_END) {
        throw std::runtime_error(message);
    }
    return result;
}

std::string decompress(const std::string& compressed, int windowBits) {
    checkInputSize(compressed);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        throw std::runtime_error("failed to initialize inflate");
    }

    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());

    std::string result;
    char out[blockSize];
    int code;
    bool tooLarge = false;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = sizeof out;
        // Empty or truncated input ends in Z_BUF_ERROR once no progress is possible, which leaves
        // the loop and throws below.
        code = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof out - stream.avail_out;
        // Checked before appending, so the result never grows past the limit. It breaks rather
        // than throws, so that inflateEnd still runs.
        if (result.size() + produced > kMaxDecompressedSize) {
            tooLarge = true;
            break;
        }
        result.append(out, produced);
    } while (code == Z_OK);

    const std::string message = stream.msg ? stream.msg : "decompression error";
    inflateEnd(&stream);
    // Tested before the code, which may well be Z_OK or Z_STREAM_END when the limit stops the
    // loop.
    if (tooLarge) {
        throw std::runtime_error("decompressed data exceeds " + std::to_string(kMaxDecompressedSize) +
                                 " bytes");
    }
    if (code != Z_STREAM_END) {
        throw std::runtime_error(message);
    }
    return result;
}

bool isCompressed(const std::string& data) {
    if (data.size() <= 2) {
        return false;
    }
    const auto first = static_cast<unsigned char>(data[0]);
    const auto second = static_cast<unsigned char>(data[1]);
    // The two magic bytes of gzip.
    if (first == 0x1F && second == 0x8B) {
        return true;
    }
    // A zlib header for a 32 KB window, with one of the four usual level bytes. Raw deflate data
    // has no header and is not recognised.
    return first == 0x78 && (second == 0x01 || second == 0x5E || second == 0x9C || second == 0xDA);
}

} // namespace vlr::util
