#include <vlr/storage/content_coding.hpp>

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace vlr::http {

namespace {

constexpr std::size_t outputBlockSize = 64 * 1024;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// "deflate" means the zlib format, yet some servers send raw deflate data;
// a zlib header is recognisable by its check bits.
int deflateWindowBits(std::string_view body) {
    if (body.size() >= 2) {
        const auto first = static_cast<unsigned char>(body[0]);
        const auto second = static_cast<unsigned char>(body[1]);
        if ((first & 0x0f) == Z_DEFLATED && ((first << 8) | second) % 31 == 0) {
            return MAX_WBITS;
        }
    }
    return -MAX_WBITS;
}

// A buffer of exactly `size` bytes that starts with the `used` bytes of the
// old one. std::string::reserve would round a step smaller than the capacity
// up to twice the capacity, which near the limit would double it.
void growTo(std::string& buffer, std::size_t used, std::size_t size) {
    std::string bigger;
    bigger.reserve(size);
    bigger.append(buffer, 0, used);
    bigger.resize(size);
    buffer.swap(bigger);
}

[[noreturn]] void fail(const char* detail) {
    throw std::runtime_error(std::string("Cannot decode the response body: ") + detail);
}

} // namespace

std::optional<ContentCoding> parseContentCoding(std::string_view header) {
    const std::string_view coding = trimmed(header);
    if (coding.empty() || equalsIgnoringCase(coding, "identity")) {
        return ContentCoding::Identity;
    }
    if (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip")) {
        return ContentCoding::Gzip;
    }
    if (equalsIgnoringCase(coding, "deflate")) {
        return ContentCoding::Deflate;
    }
    return std::nullopt;
}

std::string decodeContent(ContentCoding coding, std::string_view body, std::size_t limit) {
    if (coding == ContentCoding::Identity || body.empty()) {
        if (body.size() > limit) {
            fail("it is too large");
        }
        return std::string(body);
    }
    if (body.size() > std::numeric_limits<uInt>::max()) {
        fail("it is too large");
    }
    z_stream stream{};
    const int windowBits = coding == ContentCoding::Gzip ? 16 + MAX_WBITS : deflateWindowBits(body);
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        fail("inflate did not start");
    }
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};

    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    // The buffer grows by doubling up to the limit; `used` bytes hold output.
    std::string buffer;
    std::size_t used = 0;
    while (true) {
        char probe = 0;
        const bool full = used == buffer.size() && used == limit;
        if (full) {
            // At the limit the stream must end: any further byte is too much.
            stream.next_out = reinterpret_cast<Bytef*>(&probe);
            stream.avail_out = 1;
        } else {
            if (used == buffer.size()) {
                growTo(buffer, used, std::min(std::max(2 * buffer.size(), outputBlockSize), limit));
            }
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + used);
            stream.avail_out =
                static_cast<uInt>(std::min<std::size_t>(buffer.size() - used, outputBlockSize));
        }
        const uInt space = stream.avail_out;
        const int code = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = space - stream.avail_out;
        if (full && produced > 0) {
            throw std::runtime_error("Cannot decode the response body: it exceeds " + std::to_string(limit) +
                                     " bytes");
        }
        used += full ? 0 : produced;
        if (code == Z_STREAM_END) {
            if (stream.avail_in == 0) {
                buffer.resize(used);
                return buffer;
            }
            // Another gzip member follows; anything else after a stream is damage.
            if (coding != ContentCoding::Gzip || inflateReset(&stream) != Z_OK) {
                fail("data follows the end of the stream");
            }
            continue;
        }
        if (code == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0)) {
            continue;
        }
        if (code == Z_OK || code == Z_BUF_ERROR) {
            fail("the stream is cut short");
        }
        fail(stream.msg ? stream.msg : "the stream is damaged");
    }
}

} // namespace vlr::http
