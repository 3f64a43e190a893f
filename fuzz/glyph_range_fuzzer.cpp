#include <vlr/text/glyph_range_format.hpp>

#include <protozero/exception.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Glyph ranges come from any glyph server a style names: parsing must end in glyphs that keep the
// format's bounds or in the protobuf reader's error, never a crash or a read past the bytes.
// The first byte picks the range, the rest is the answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto first = static_cast<std::uint16_t>(data[0] << 8);
    const vlr::GlyphRange range{first, static_cast<std::uint16_t>(first | 0xFF), 0};
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        for (const auto& glyph : vlr::parseGlyphRange(range, bytes)) {
            const auto& m = glyph.metrics;
            const bool inRange = glyph.id >= range.first && glyph.id <= range.last;
            const bool inBounds = m.width <= 255 && m.height <= 255 && m.left >= -128 && m.left <= 127 &&
                                  m.top >= -128 && m.top <= 127 && m.advance <= 255;
            const bool sized = m.width == 0 || m.height == 0
                                   ? !glyph.bitmap.valid()
                                   : glyph.bitmap.size == vlr::Size{m.width + 6, m.height + 6} &&
                                         glyph.bitmap.bytes() == std::size_t(m.width + 6) * (m.height + 6);
            if (!inRange || !inBounds || !sized) {
                std::abort();
            }
        }
    } catch (const protozero::exception&) {
    }
    return 0;
}
