/*
 * Checks by table how header values map to codings and how coded bodies decode under a size limit.
 * The coded bodies come from util::compress with different window settings, and a row without
 * decoded text expects std::runtime_error.
 */
#include <vlr/storage/content_coding.hpp>
#include <vlr/util/compression.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace vlr;
using vlr::http::ContentCoding;

namespace {

// In zlib's window bits, 15 is the largest window and adding 16 asks for the gzip wrapper.
std::string gzip(const std::string& text) {
    return util::compress(text, 16 + 15);
}

// Negative window bits give bare deflate data, without the zlib header and checksum.
std::string rawDeflate(const std::string& text) {
    return util::compress(text, -15);
}

} // namespace

// Case and surrounding spaces are ignored, an empty header means identity, and a list is refused
// even when it starts with a known coding.
TEST(ContentCoding, Names) {
    const struct {
        std::string header;
        std::optional<ContentCoding> coding;
    } cases[] = {
        {"", ContentCoding::Identity},
        {"identity", ContentCoding::Identity},
        {"gzip", ContentCoding::Gzip},
        {" GZip ", ContentCoding::Gzip},
        {"x-gzip", ContentCoding::Gzip},
        {"deflate", ContentCoding::Deflate},
        {"br", std::nullopt},
        {"zstd", std::nullopt},
        {"gzip, br", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::parseContentCoding(c.header), c.coding) << c.header;
    }
}

TEST(ContentCoding, Decoding) {
    const std::string text(100000, 'v');
    const std::string coded = gzip(text);
    std::string damaged = coded;
    // Only eight bytes in the middle change, so the gzip header still looks right and the fault
    // shows up only while decoding.
    for (std::size_t i = coded.size() / 2; i < coded.size() / 2 + 8; ++i) {
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    }
    // The limit counts decoded bytes: 100000 bytes pass a limit of 100000 and fail 99999. The
    // truncated row loses only the last four bytes, gzip's length field, so all the data is there
    // but the stream has no proper end.
    const struct {
        const char* name;
        ContentCoding coding;
        std::string body;
        std::size_t limit;
        std::optional<std::string> decoded; // nothing: the body is refused
    } cases[] = {
        {"gzip", ContentCoding::Gzip, coded, 1 << 20, text},
        {"two members", ContentCoding::Gzip, gzip("first ") + gzip("second"), 100, "first second"},
        {"zlib deflate", ContentCoding::Deflate, util::compress(text), 1 << 20, text},
        {"raw deflate", ContentCoding::Deflate, rawDeflate(text), 1 << 20, text},
        {"exactly the limit", ContentCoding::Gzip, coded, text.size(), text},
        {"one byte beyond", ContentCoding::Gzip, coded, text.size() - 1, std::nullopt},
        {"damaged", ContentCoding::Gzip, damaged, 1 << 20, std::nullopt},
        {"truncated", ContentCoding::Gzip, coded.substr(0, coded.size() - 4), 1 << 20, std::nullopt},
        {"trailing bytes", ContentCoding::Deflate, util::compress(text) + "x", 1 << 20, std::nullopt},
        {"gzip trailing garbage", ContentCoding::Gzip, coded + "garbage", 1 << 20, std::nullopt},
        {"not coded at all", ContentCoding::Gzip, text, 1 << 20, std::nullopt},
        {"identity", ContentCoding::Identity, "plain", 5, "plain"},
        {"identity beyond", ContentCoding::Identity, "plain", 4, std::nullopt},
        {"empty", ContentCoding::Gzip, "", 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decoded) {
            EXPECT_EQ(http::decodeContent(c.coding, c.body, c.limit), *c.decoded);
        } else {
            EXPECT_THROW(http::decodeContent(c.coding, c.body, c.limit), std::runtime_error);
        }
    }
}
