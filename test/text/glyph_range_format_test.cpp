/*
 * Feeds hand-built protobuf bytes to parseGlyphRange and checks which glyphs come out. Small
 * helpers stack up from varint to field to glyph message to range file, so a row can damage or
 * change a single layer and leave the rest valid. Two kinds of bad input are kept apart: bytes
 * that break the wire format throw, while a well-formed glyph with missing or unfitting fields is
 * dropped without an error.
 */
#include <vlr/text/glyph_range_format.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Hand-made wire bytes, so that each row shows what it feeds the parser.
std::string varint(std::uint64_t value) {
    std::string bytes;
    while (value >= 0x80) {
        bytes += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    bytes += static_cast<char>(value);
    return bytes;
}

// The field number sits above three bits of wire type, so key(3, 2) is 3 * 8 + 2 = 26. The number
// is widened before the shift, which keeps large field numbers intact.
std::string key(std::uint32_t field, std::uint32_t wireType) {
    return varint((std::uint64_t(field) << 3) | wireType);
}

std::string uintField(std::uint32_t field, std::uint64_t value) {
    return key(field, 0) + varint(value);
}

// Zigzag encoding keeps small negative numbers short: -5 becomes 9 and 5 becomes 10. The value is
// made unsigned before the left shift, and the right shift by 31 gives all ones for a negative
// value and zero otherwise.
std::string sintField(std::uint32_t field, std::int32_t value) {
    return uintField(field,
                     (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31));
}

// The length is taken from the payload, so the field is consistent by itself. Rows that need a
// wrong length write the bytes by hand.
std::string bytesField(std::uint32_t field, const std::string& payload) {
    return key(field, 2) + varint(payload.size()) + payload;
}

// A range file of one font stack holding the glyph messages.
std::string rangeOf(const std::vector<std::string>& glyphMessages) {
    std::string fontStack = bytesField(1, "Test Sans");
    for (const auto& glyph : glyphMessages) {
        fontStack += bytesField(3, glyph);
    }
    return bytesField(1, fontStack);
}

// The defaults describe a glyph that is accepted for 0-255, so a row changes just the field it is
// about.
struct GlyphFieldValues {
    std::uint32_t id = 0x41;
    std::uint32_t width = 10;
    std::uint32_t height = 12;
    std::int32_t left = 1;
    std::int32_t top = -5;
    // Width and height each grow by a border of three pixels per side: 10 + 6 = 16 and 12 + 6 =
    // 18, which makes 288 bytes. A row that changes the size has to change this too, unless the
    // mismatch is the point.
    std::uint32_t advance = 11;
    std::size_t bitmapLength = 16 * 18;
};

// Neighbouring bytes differ, so a copy that is shifted or cut short does not compare equal. The
// values wrap around at 256.
std::string bitmap(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    return bytes;
}

std::string glyphMessage(const GlyphFieldValues& v) {
    return uintField(1, v.id) + bytesField(2, bitmap(v.bitmapLength)) + uintField(3, v.width) +
           uintField(4, v.height) + sintField(5, v.left) + sintField(6, v.top) + uintField(7, v.advance);
}

// Leaves one field out entirely, which is not the same as sending it as zero: a left of 0 is a
// value, a missing left drops the glyph.
std::string glyphWithout(std::uint32_t missingField) {
    const GlyphFieldValues v;
    std::string message;
    if (missingField != 1) {
        message += uintField(1, v.id);
    }
    if (missingField != 2) {
        message += bytesField(2, bitmap(v.bitmapLength));
    }
    const std::pair<std::uint32_t, std::string> fields[] = {
        {3, uintField(3, v.width)}, {4, uintField(4, v.height)},  {5, sintField(5, v.left)},
        {6, sintField(6, v.top)},   {7, uintField(7, v.advance)},
    };
    for (const auto& [field, bytes] : fields) {
        if (field != missingField) {
            message += bytes;
        }
    }
    return message;
}

// Turns the outcome into text for comparison. The fixed string at the end makes a row fail visibly
// when the parser accepts data it should have refused.
std::string failureOf(const GlyphRange& range, const std::string& data) {
    try {
        parseGlyphRange(range, data);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

constexpr GlyphRange firstRange{0, 255, 0};

} // namespace

// The expected texts are those of the protobuf reader's exceptions, passed on unchanged. Rows
// place the fault in the file, the font stack or the glyph, so an error at any of these depths has
// to reach the caller.
TEST(GlyphRangeFormat, MalformedBuffersThrowTheReadersException) {
    struct Case {
        const char* fault;
        std::string data;
        std::string error;
    };
    // Ten groups of seven bits already cover 64 bits, so an eleventh byte cannot belong to a valid
    // varint.
    const std::string elevenByteVarint = "\x08\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01";
    const Case cases[] = {
        {"field 0 outside", std::string("\x00\x01", 2), "invalid tag exception"},
        {"field 0 in a glyph", rangeOf({std::string("\x00\x01", 2)}), "invalid tag exception"},
        {"field 19000", "\xC0\xA3\x09\x01", "invalid tag exception"},
        {"field 19999 in a glyph", rangeOf({"\xF8\xE1\x09\x01"}), "invalid tag exception"},
        {"wire type 3", "\x0B", "unknown pbf field type exception"},
        {"wire type 4 in a font stack", bytesField(1, "\x1C"), "unknown pbf field type exception"},
        {"wire type 7 in a glyph", rangeOf({"\x0F"}), "unknown pbf field type exception"},
        {"an 11-byte varint", rangeOf({elevenByteVarint}), "varint too long exception"},
        {"a truncated length", "\x0A\x05\x1A", "end of buffer exception"},
        {"a bitmap past its glyph", rangeOf({"\x12\x10" + bitmap(4)}), "end of buffer exception"},
        {"a varint cut off", rangeOf({"\x08\x80"}), "end of buffer exception"},
        {"a fixed64 cut off", "\x11\x01\x02", "end of buffer exception"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(firstRange, c.data), c.error) << c.fault;
    }
}

TEST(GlyphRangeFormat, FieldsOfOtherNumbersAreSkipped) {
    // Puts unknown fields of every wire type used here around a valid glyph: a varint, eight fixed
    // bytes, four fixed bytes and a length-delimited field. The numbers 18999 and 20000 lie just
    // outside the span whose ends, 19000 and 19999, are refused as invalid tags.
    const std::string glyph = uintField(8, 3) + key(9, 1) + std::string(8, '\x7F') + key(10, 5) +
                              std::string(4, '\x7F') + glyphMessage({}) + bytesField(18999, "x") +
                              uintField(20000, 1);
    const std::string fontStack = bytesField(1, "Test Sans") + bytesField(2, "0-255") + bytesField(3, glyph);
    const std::string file = uintField(2, 7) + bytesField(1, fontStack) + key(3, 5) + std::string(4, '\0');
    const auto glyphs = parseGlyphRange(firstRange, file);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].id, 0x41u);
    // An empty buffer is a valid file without glyphs, not an error.
    EXPECT_TRUE(parseGlyphRange(firstRange, "").empty());
}

// A glyph needs all seven fields, a bitmap length that fits its size, metrics within their limits
// and an id inside the range. When a field is repeated, its last value is the one that is checked.
TEST(GlyphRangeFormat, GlyphsAreAcceptedOrDroppedByTheirFields) {
    struct Case {
        const char* row;
        GlyphRange range;
        std::string glyph;
        bool accepted;
    };
    const GlyphRange second{256, 511, 0};
    // Starts from the accepted defaults, applies one change and encodes the result, so a dropped
    // row can be traced to that change.
    auto with = [](auto change) {
        GlyphFieldValues v;
        change(v);
        return glyphMessage(v);
    };
    const Case cases[] = {
        {"10 x 12 with 288 bytes", firstRange, glyphMessage({}), true},
        {"10 x 12 with 287 bytes", firstRange, with([](auto& v) { v.bitmapLength = 287; }), false},
        {"10 x 12 with 289 bytes", firstRange, with([](auto& v) { v.bitmapLength = 289; }), false},
        {"10 x 12 without a bitmap", firstRange, glyphWithout(2), false},
        {"no id", firstRange, glyphWithout(1), false},
        {"no width", firstRange, glyphWithout(3), false},
        {"no height", firstRange, glyphWithout(4), false},
        {"no left", firstRange, glyphWithout(5), false},
        {"no top", firstRange, glyphWithout(6), false},
        {"no advance", firstRange, glyphWithout(7), false},
        {"left -128", firstRange, with([](auto& v) { v.left = -128; }), true},
        {"left -129", firstRange, with([](auto& v) { v.left = -129; }), false},
        {"left 127", firstRange, with([](auto& v) { v.left = 127; }), true},
        {"left 128", firstRange, with([](auto& v) { v.left = 128; }), false},
        {"top -129", firstRange, with([](auto& v) { v.top = -129; }), false},
        {"top 128", firstRange, with([](auto& v) { v.top = 128; }), false},
        {"width 255", firstRange, with([](auto& v) {
             v.width = 255;
             // The bitmap length follows the new width, 255 + 6 = 261. In the row for 256 it fits
             // as well, so the width limit alone decides there.
             v.bitmapLength = 261 * 18;
         }),
         true},
        {"width 256", firstRange, with([](auto& v) {
             v.width = 256;
             v.bitmapLength = 262 * 18;
         }),
         false},
        {"height 256", firstRange, with([](auto& v) {
             v.height = 256;
             v.bitmapLength = 16 * 262;
         }),
         false},
        {"advance 255", firstRange, with([](auto& v) { v.advance = 255; }), true},
        {"advance 256", firstRange, with([](auto& v) { v.advance = 256; }), false},
        {"id 255 below the range", second, with([](auto& v) { v.id = 255; }), false},
        {"id 256 opens the range", second, with([](auto& v) { v.id = 256; }), true},
        {"id 511 closes the range", second, with([](auto& v) { v.id = 511; }), true},
        {"id 512 above the range", second, with([](auto& v) { v.id = 512; }), false},
        {"id 0x10100 read as 256", second, with([](auto& v) { v.id = 0x10100; }), true},
        {"the range's face is not compared", GlyphRange{0, 255, 4}, glyphMessage({}), true},
        {"an id of another wire type is no id", firstRange, bytesField(1, "A") + glyphWithout(1), false},
        {"the last id counts", firstRange, uintField(1, 0x300) + glyphMessage({}), true},
        {"the last id counts, outside", firstRange, glyphMessage({}) + uintField(1, 0x300), false},
        {"the last width counts", firstRange, glyphMessage({}) + uintField(3, 11), false},
        {"the last bitmap counts", firstRange, glyphMessage({}) + bytesField(2, bitmap(3)), false},
    };
    for (const auto& c : cases) {
        const auto glyphs = parseGlyphRange(c.range, rangeOf({c.glyph}));
        EXPECT_EQ(glyphs.size(), c.accepted ? 1u : 0u) << c.row;
    }
}

// The id is cut to its low 16 bits before it is compared and stored: 0x10141 becomes 0x141, which
// is 321 and inside 256-511.
TEST(GlyphRangeFormat, AnAcceptedGlyphCarriesItsMetricsAndACopyOfItsBitmap) {
    GlyphFieldValues values;
    values.id = 0x10141;
    const std::string data = rangeOf({glyphMessage(values)});
    auto glyphs = parseGlyphRange({256, 511, 0}, data);
    ASSERT_EQ(glyphs.size(), 1u);
    // Moved out of the vector, so the glyph keeps its bitmap for the checks below.
    const Glyph glyph = std::move(glyphs[0]);
    EXPECT_EQ(glyph.id, 0x141u);
    EXPECT_EQ(glyph.metrics, (GlyphMetrics{10, 12, 1, -5, 11}));
    ASSERT_EQ(glyph.bitmap.size, (Size{16, 18}));
    const std::string expected = bitmap(288);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(glyph.bitmap.data.get()), glyph.bitmap.bytes()),
              expected);
    EXPECT_NE(reinterpret_cast<const char*>(glyph.bitmap.data.get()), data.data());
}

// With no width or no height there is nothing to draw, so the bitmap's length is not checked and
// its bytes are ignored. For 0 x 12 the bordered size would be 6 * 18 = 108, yet 100 bytes are
// accepted. The metrics are kept as sent.
TEST(GlyphRangeFormat, AGlyphWithoutWidthOrHeightHasAnEmptyBitmap) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::size_t bitmapLength;
    };
    const Case cases[] = {{0, 0, 0}, {0, 0, 5}, {0, 0, 36}, {0, 12, 100}, {10, 0, 100}};
    for (const auto& c : cases) {
        GlyphFieldValues values;
        values.width = c.width;
        values.height = c.height;
        values.bitmapLength = c.bitmapLength;
        const auto glyphs = parseGlyphRange(firstRange, rangeOf({glyphMessage(values)}));
        ASSERT_EQ(glyphs.size(), 1u) << c.width << " x " << c.height;
        EXPECT_FALSE(glyphs[0].bitmap.valid());
        EXPECT_EQ(glyphs[0].bitmap.bytes(), 0u);
        EXPECT_EQ(glyphs[0].metrics.width, c.width);
    }
}

// The glyphs of all font stacks go into one list in file order. A dropped glyph leaves the ones
// around it in place, and a repeated id is kept, so the caller decides which copy counts.
TEST(GlyphRangeFormat, GlyphsKeepTheirOrderAcrossFontStacks) {
    auto glyph = [](std::uint32_t id) {
        GlyphFieldValues v;
        v.id = id;
        v.width = 0;
        v.height = 0;
        return glyphMessage(v);
    };
    GlyphFieldValues outside;
    // This id is 256, one past the end of the range, so the glyph between 0x43 and 0x41 is left
    // out.
    outside.id = 0x100;
    const std::string data =
        rangeOf({glyph(0x43), glyphMessage(outside), glyph(0x41)}) + rangeOf({glyph(0x42), glyph(0x43)});
    std::vector<GlyphID> ids;
    for (const auto& g : parseGlyphRange(firstRange, data)) {
        ids.push_back(g.id);
    }
    EXPECT_EQ(ids, (std::vector<GlyphID>{0x43, 0x41, 0x42, 0x43}));
}
