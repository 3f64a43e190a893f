#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

// UTF-16 text with, for each code unit, the index of the text section it belongs to.
using StyledText = std::pair<std::u16string, std::vector<std::uint8_t>>;

// Splits shaped text into lines; the text keeps its logical order (nothing is reordered).
// One per symbol layout, used on that layout's thread.
class BiDi {
public:
    // The lines between consecutive break offsets; the text's end always ends the last line.
    std::vector<std::u16string> splitAtLineBreaks(const std::u16string& text,
                                                  std::set<std::size_t> lineBreakPoints);
    // The same, cutting the section indices with the text; breaks past the indices are skipped.
    std::vector<StyledText> splitStyledAtLineBreaks(const StyledText& text,
                                                    std::set<std::size_t> lineBreakPoints);
};

} // namespace vlr
