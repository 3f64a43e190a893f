#include <vlr/text/line_breaking.hpp>

#include <vlr/text/shaping.hpp>
#include <vlr/util/i18n.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace vlr {
namespace {

constexpr char16_t zeroWidthSpace = 0x200B;

// Most labels are a few words: their per-code-unit tables live on the stack.
constexpr std::size_t inlineCodeUnits = 48;

// A table of a fixed size, on the stack when it is small. Its entries never move.
template <typename T> class CodeUnitTable {
public:
    explicit CodeUnitTable(std::size_t capacity) {
        if (capacity > inlineCodeUnits) {
            heap_.resize(capacity);
            data_ = heap_.data();
        }
    }
    CodeUnitTable(const CodeUnitTable&) = delete;
    CodeUnitTable& operator=(const CodeUnitTable&) = delete;

    T& operator[](std::size_t i) { return data_[i]; }
    void push_back(const T& value) { data_[size_++] = value; }
    std::size_t size() const { return size_; }
    std::span<const T> view() const { return {data_, size_}; }

private:
    std::array<T, inlineCodeUnits> inline_;
    std::vector<T> heap_;
    T* data_ = inline_.data();
    std::size_t size_ = 0;
};

bool isLatinAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Whitespace takes no room at the end of a line, so the pen walk leaves it out.
bool isCollapsible(char16_t c) {
    return c == u' ' || (c >= 0x0009 && c <= 0x000D);
}

float badness(float lineWidth, float targetWidth, float penalty, bool isLastBreak) {
    const float raggedness = (lineWidth - targetWidth) * (lineWidth - targetWidth);
    if (isLastBreak) {
        // A short last line is fine, a long one is not.
        return lineWidth < targetWidth ? raggedness / 2 : raggedness * 2;
    }
    return penalty < 0 ? raggedness - penalty * penalty : raggedness + penalty * penalty;
}

float penaltyOf(char16_t codeUnit, char16_t nextCodeUnit, bool penalizableIdeographicBreak) {
    float penalty = codeUnit == u'\n' ? -10000.0f : 0.0f;
    // Keep an opening bracket with what follows it and a closing one with what precedes it.
    if (codeUnit == u'(' || codeUnit == 0xFF08) {
        penalty += 50;
    }
    if (nextCodeUnit == u')' || nextCodeUnit == 0xFF09) {
        penalty += 50;
    }
    // Text with zero-width spaces says where it wants to break.
    if (penalizableIdeographicBreak) {
        penalty += 150;
    }
    return penalty;
}

// The advance with the section's glyphs already found; null when the glyph map lacks its font stack.
float advanceOf(char16_t codeUnit, const TextSection& section, const FontStackGlyphs* stack,
                const ImagePositions& imagePositions, float layoutTextSize, float spacing) {
    if (section.imageID) {
        const auto image = imagePositions.find(*section.imageID);
        if (image == imagePositions.end()) {
            return 0.0f;
        }
        const float displayWidth = static_cast<float>(image->second.w - 2) / image->second.pixelRatio;
        return spacing + displayWidth * static_cast<float>(section.scale) * oneEm / layoutTextSize;
    }
    if (stack == nullptr) {
        return 0.0f;
    }
    const auto glyph = stack->find(codeUnit);
    // An id the glyph manager could not get is there without a glyph.
    if (glyph == stack->end() || !glyph->second || !*glyph->second) {
        return 0.0f;
    }
    return spacing +
           static_cast<float>(section.scale) * static_cast<float>((*glyph->second)->metrics.advance);
}

} // namespace

float getGlyphAdvance(char16_t codeUnit, const TextSection& section, const GlyphMap& glyphMap,
                      const ImagePositions& imagePositions, float layoutTextSize, float spacing) {
    const auto stack = glyphMap.find(section.fontStackHash);
    return advanceOf(codeUnit, section, stack == glyphMap.end() ? nullptr : &stack->second, imagePositions,
                     layoutTextSize, spacing);
}

bool hasLineBreakCandidates(const TaggedString& text) {
    const std::u16string& codeUnits = text.rawText();
    for (std::size_t i = 0; i + 1 < codeUnits.size(); ++i) {
        const char16_t codeUnit = codeUnits[i];
        // Letters and digits of the Latin range, most of a label, neither break nor allow an
        // ideographic break: only their section is asked about.
        if (isLatinAlphanumeric(codeUnit)) {
            if (text.getSection(i).imageID) {
                return true;
            }
            continue;
        }
        if (util::i18n::allowsIdeographicBreaking(codeUnit) || text.getSection(i).imageID ||
            util::i18n::isBreakableChar(codeUnit)) {
            return true;
        }
    }
    return false;
}

PotentialBreak evaluateBreak(std::size_t breakIndex, float breakX, float targetWidth, float penalty,
                             bool isLastBreak, std::span<const PotentialBreak> potentialBreaks) {
    const PotentialBreak* bestPriorBreak = nullptr;
    float bestBadness = badness(breakX, targetWidth, penalty, isLastBreak);
    for (const PotentialBreak& potentialBreak : potentialBreaks) {
        const float lineWidth = breakX - potentialBreak.x;
        const float candidate =
            badness(lineWidth, targetWidth, penalty, isLastBreak) + potentialBreak.badness;
        if (candidate <= bestBadness) {
            bestPriorBreak = &potentialBreak;
            bestBadness = candidate;
        }
    }
    return {breakIndex, breakX, bestPriorBreak, bestBadness};
}

std::set<std::size_t> determineLineBreaks(const TaggedString& logicalInput, const GlyphMap& glyphMap,
                                          const ImagePositions& imagePositions, float spacing, float maxWidth,
                                          float layoutTextSize, bool* bounded) {
    const std::u16string& text = logicalInput.rawText();
    if (maxWidth == 0.0f || !std::isfinite(maxWidth) || text.empty()) {
        return {};
    }

    // A label with no place to break is one line whatever its width: its advances are not
    // needed. Its last code unit's section is still read, as the walk below would.
    if (!hasLineBreakCandidates(logicalInput)) {
        logicalInput.getSection(text.size() - 1);
        return {text.size()};
    }

    // Each code unit's advance, found once for the total and the walk below; the glyphs of a
    // section are found once for its run of code units.
    CodeUnitTable<float> advances(text.size());
    float totalWidth = 0.0f;
    const TextSection* lastSection = nullptr;
    const FontStackGlyphs* stack = nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const TextSection& section = logicalInput.getSection(i);
        if (&section != lastSection) {
            lastSection = &section;
            const auto found = glyphMap.find(section.fontStackHash);
            stack = found == glyphMap.end() ? nullptr : &found->second;
        }
        advances[i] = advanceOf(text[i], section, stack, imagePositions, layoutTextSize, spacing);
        if (section.fontFace == 0) {
            totalWidth += advances[i];
        }
    }
    // Kept in floating point: a tiny width would make a line count beyond any integer.
    const float lineCount = std::max(std::ceil(totalWidth / maxWidth), 1.0f);
    const float targetWidth = totalWidth / lineCount;
    const bool hasZeroWidthSpaces = text.find(zeroWidthSpace) != std::u16string::npos;

    // Room for every code unit, so that the prior-break pointers stay valid.
    CodeUnitTable<PotentialBreak> potentialBreaks(text.size());
    const auto window = [&] {
        const std::size_t size = potentialBreaks.size();
        if (size > lineBreakCandidateWindow && bounded != nullptr) {
            *bounded = true;
        }
        return potentialBreaks.view().last(std::min(size, lineBreakCandidateWindow));
    };

    float currentX = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const TextSection& section = logicalInput.getSection(i);
        const char16_t codeUnit = text[i];
        if (!isCollapsible(codeUnit)) {
            currentX += advances[i];
        }
        if (i + 1 < text.size()) {
            const bool ideographicBreak = util::i18n::allowsIdeographicBreaking(codeUnit);
            if (ideographicBreak || section.imageID || util::i18n::isBreakableChar(codeUnit)) {
                const float penalty =
                    penaltyOf(codeUnit, text[i + 1], ideographicBreak && hasZeroWidthSpaces);
                potentialBreaks.push_back(
                    evaluateBreak(i + 1, currentX, targetWidth, penalty, false, window()));
            }
        }
    }

    const PotentialBreak last = evaluateBreak(text.size(), currentX, targetWidth, 0.0f, true, window());
    std::set<std::size_t> breaks;
    for (const PotentialBreak* lineBreak = &last; lineBreak != nullptr; lineBreak = lineBreak->priorBreak) {
        breaks.insert(lineBreak->index);
    }
    return breaks;
}

} // namespace vlr
