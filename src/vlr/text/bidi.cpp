/*
 * Cuts text into lines at a set of offsets, with or without section indices. Both methods take the
 * set by value, add the text's length as the final break and move a start offset forward through
 * the sorted breaks, so "abcdef" with breaks 2 and 4 gives "ab", "cd" and "ef".
 */
#include <vlr/text/bidi.hpp>

#include <algorithm>

namespace vlr {

std::vector<std::u16string> BiDi::splitAtLineBreaks(const std::u16string& text,
                                                    std::set<std::size_t> lineBreakPoints) {
    // A set holds no duplicates, so a break already at the text's end does not add a second, empty
    // line.
    lineBreakPoints.insert(text.size());
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (const std::size_t lineBreak : lineBreakPoints) {
        // Offsets past the end would cut nothing more; clamp rather than throw.
        const std::size_t end = std::min(lineBreak, text.size());
        lines.push_back(text.substr(start, end - std::min(start, end)));
        start = std::max(start, end);
    }
    return lines;
}

std::vector<StyledText> BiDi::splitStyledAtLineBreaks(const StyledText& text,
                                                      std::set<std::size_t> lineBreakPoints) {
    const auto& [characters, sections] = text;
    lineBreakPoints.insert(characters.size());
    std::vector<StyledText> lines;
    std::size_t start = 0;
    for (const std::size_t lineBreak : lineBreakPoints) {
        // The section iterators below are not clamped, so a break beyond the indices must not
        // reach them.
        if (lineBreak > sections.size()) {
            continue;
        }
        const std::size_t end = std::min(lineBreak, characters.size());
        lines.emplace_back(
            characters.substr(start, end - std::min(start, end)),
            std::vector<std::uint8_t>(sections.begin() + static_cast<std::ptrdiff_t>(start),
                                      sections.begin() + static_cast<std::ptrdiff_t>(lineBreak)));
        start = std::max(start, end);
    }
    return lines;
}

} // namespace vlr
