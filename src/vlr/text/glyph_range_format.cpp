/*
 * Decodes a protobuf glyph file into the glyphs of one range. parseGlyphRange walks the nested
 * messages, readGlyph gathers the raw fields of each glyph, and acceptGlyph checks them before
 * building a Glyph. A glyph that fails the checks is left out silently, while malformed protobuf
 * makes the reader throw, so callers must be ready for both.
 */
#include <vlr/text/glyph_range_format.hpp>

#include <protozero/pbf_reader.hpp>

#include <cstdint>
#include <optional>

namespace vlr {

namespace {

using protozero::pbf_wire_type;
using protozero::tag_and_type;

// Every glyph bitmap carries this margin around the glyph's own width and height.
constexpr std::uint32_t border = 3;

// The fields of one glyph message as last read; absent until they occur.
struct GlyphFields {
    std::optional<std::uint32_t> id;
    // A view into the caller's data, not a copy. It needs no optional: an absent bitmap is an
    // empty view, which the size check in acceptGlyph deals with.
    protozero::data_view bitmap;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::int32_t> left;
    std::optional<std::int32_t> top;
    std::optional<std::uint32_t> advance;
};

// When a field occurs more than once, the last value wins.
GlyphFields readGlyph(protozero::pbf_reader message) {
    GlyphFields fields;
    while (message.next()) {
        // A known field of another wire type is not the field the format defines: it is skipped.
        switch (message.tag_and_type()) {
        case tag_and_type(1, pbf_wire_type::varint):
            fields.id = message.get_uint32();
            break;
        case tag_and_type(2, pbf_wire_type::length_delimited):
            fields.bitmap = message.get_view();
            break;
        case tag_and_type(3, pbf_wire_type::varint):
            fields.width = message.get_uint32();
            break;
        case tag_and_type(4, pbf_wire_type::varint):
            fields.height = message.get_uint32();
            break;
        case tag_and_type(5, pbf_wire_type::varint):
            // Zigzag-coded, unlike the sizes: a raw 3 reads as -2.
            fields.left = message.get_sint32();
            break;
        case tag_and_type(6, pbf_wire_type::varint):
            fields.top = message.get_sint32();
            break;
        case tag_and_type(7, pbf_wire_type::varint):
            fields.advance = message.get_uint32();
            break;
        default:
            message.skip();
        }
    }
    return fields;
}

std::optional<Glyph> acceptGlyph(const GlyphFields& fields, const GlyphRange& range) {
    // The bitmap is not required here, since a blank glyph such as a space has none.
    if (!fields.id || !fields.width || !fields.height || !fields.left || !fields.top || !fields.advance) {
        return std::nullopt;
    }
    // These bounds also keep the size arithmetic below small: a bitmap is at most 255 + 6 = 261
    // pixels a side.
    if (*fields.width > 255 || *fields.height > 255 || *fields.left < -128 || *fields.left > 127 ||
        *fields.top < -128 || *fields.top > 127 || *fields.advance > 255) {
        return std::nullopt;
    }
    // The high bits of a GlyphID hold the face key, so clearing them files the glyph under face 0.
    const auto id = static_cast<GlyphID>(*fields.id & 0xFFFF);
    if (id < range.first || id > range.last) {
        return std::nullopt;
    }

    Glyph glyph;
    glyph.id = id;
    glyph.metrics = {*fields.width, *fields.height, *fields.left, *fields.top, *fields.advance};
    // A glyph with no area keeps an empty bitmap, whatever the message carried, and is still
    // returned for its advance.
    if (*fields.width > 0 && *fields.height > 0) {
        // A 10 by 12 glyph gives 16 by 18, so its bitmap must hold exactly 288 bytes.
        const Size size{*fields.width + 2 * border, *fields.height + 2 * border};
        // The bitmap must be exactly one image of its size: nothing is read past it or left unset.
        if (fields.bitmap.size() != std::size_t(size.width) * size.height) {
            return std::nullopt;
        }
        glyph.bitmap = AlphaImage(size, reinterpret_cast<const std::uint8_t*>(fields.bitmap.data()),
                                  fields.bitmap.size());
    }
    return glyph;
}

} // namespace

std::vector<Glyph> parseGlyphRange(const GlyphRange& range, std::string_view data) {
    std::vector<Glyph> glyphs;
    // Room for one full range, not a limit: repeated ids are all kept in file order, and the
    // caller decides which wins.
    glyphs.reserve(256);
    protozero::pbf_reader file(protozero::data_view(data.data(), data.size()));
    while (file.next()) {
        if (file.tag_and_type() != tag_and_type(1, pbf_wire_type::length_delimited)) {
            file.skip();
            continue;
        }
        // Glyphs of several font-stack messages end up in the same list; the other fields, here
        // and in the file, are skipped.
        protozero::pbf_reader fontStack = file.get_message();
        while (fontStack.next()) {
            if (fontStack.tag_and_type() != tag_and_type(3, pbf_wire_type::length_delimited)) {
                fontStack.skip();
                continue;
            }
            if (auto glyph = acceptGlyph(readGlyph(fontStack.get_message()), range)) {
                glyphs.push_back(std::move(*glyph));
            }
        }
    }
    return glyphs;
}

} // namespace vlr
