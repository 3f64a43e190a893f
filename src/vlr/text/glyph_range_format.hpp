#pragma once

#include <vlr/text/glyph.hpp>
#include <vlr/text/glyph_range.hpp>

#include <string_view>
#include <vector>

namespace vlr {

// The glyphs of one glyph range answer, in the order of the data. Glyphs that break the format's
// bounds, lie outside the range or carry a bitmap of the wrong length are dropped; a malformed
// buffer throws the protobuf reader's exception, and nothing of it is kept. The bitmaps are
// copies: the result outlives the bytes.
std::vector<Glyph> parseGlyphRange(const GlyphRange& range, std::string_view data);

} // namespace vlr
