#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

// A font file that shapes the code points of its ranges in place of the glyph ranges; its key
// tags the glyph ids and text runs it shapes.
struct FontFace {
    std::uint16_t key = 0;
    std::string name;
    // Inclusive code-point ranges.
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

using FontFaces = std::vector<FontFace>;

} // namespace vlr
