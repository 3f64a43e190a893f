#include <vlr/text/shaping.hpp>

#include <vlr/text/line_breaking.hpp>
#include <vlr/util/i18n.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>

namespace vlr {
namespace {

// The first baseline, before alignment.
constexpr float baselineY = -17.0f;

bool isWhitespace(char16_t c) {
    return c == u' ' || (c >= 0x0009 && c <= 0x000D);
}

bool isUpright(char16_t codeUnit, const TextSection& section, WritingModeType writingMode,
               bool allowVerticalPlacement) {
    if (writingMode != WritingModeType::Vertical || section.fontFace != 0) {
        return false;
    }
    if (allowVerticalPlacement) {
        // Joining scripts read only sideways; spaces keep their advance along the line.
        return !isWhitespace(codeUnit) && !util::i18n::isJoiningScriptChar(codeUnit);
    }
    return util::i18n::hasUprightVerticalOrientation(codeUnit);
}

float justificationOf(style::TextJustifyType justify) {
    switch (justify) {
    case style::TextJustifyType::Right:
        return 1.0f;
    case style::TextJustifyType::Left:
        return 0.0f;
    default:
        return 0.5f;
    }
}

// Truncation into glyph metrics; a display size beyond their range is clamped, never converted
// out of range.
std::uint32_t truncateToMetric(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 4294967040.0f) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

struct BreakOptions {
    const GlyphMap& glyphMap;
    const ImagePositions& imagePositions;
    float spacing;
    float maxWidth;
    float layoutTextSize;
    bool& bounded;

    std::set<std::size_t> breaks(const TaggedString& text) const {
        bool cut = false;
        auto result =
            determineLineBreaks(text, glyphMap, imagePositions, spacing, maxWidth, layoutTextSize, &cut);
        bounded = bounded || cut;
        return result;
    }
};

// The lines of a label, trimmed. Most labels are one line of one section with nothing to trim:
// such a label is its own line and is not copied.
struct SplitLines {
    std::vector<TaggedString> lines;
    const TaggedString* whole = nullptr;

    std::span<const TaggedString> view() const {
        return whole != nullptr ? std::span<const TaggedString>(whole, 1)
                                : std::span<const TaggedString>(lines);
    }
};

// Whether trimming would leave the one-section label as it is, and each code unit is tagged with
// that section as a copy made of its text and section would be.
bool standsAsOneLine(const TaggedString& formatted) {
    const std::u16string& text = formatted.rawText();
    const SectionTags& sectionIndex = formatted.sectionIndex();
    return sectionIndex.size() == text.size() &&
           std::all_of(sectionIndex.begin(), sectionIndex.end(), [](std::uint8_t s) { return s == 0; }) &&
           (formatted.getSections().front().fontFace != 0 ||
            (!isWhitespace(text.front()) && !isWhitespace(text.back())));
}

// The label cut into lines. Runs of a separate font face are never broken; each run of the
// glyph ranges is broken on its own.
SplitLines splitIntoLines(const TaggedString& formatted, BiDi& bidi, const BreakOptions& options) {
    SplitLines split;
    std::vector<TaggedString>& lines = split.lines;
    if (formatted.empty()) {
        return split;
    }
    const TextSections& sections = formatted.getSections();
    if (sections.empty()) {
        throw std::out_of_range("tagged string without sections");
    }
    if (sections.size() == 1) {
        if (sections.front().fontFace != 0) {
            // Trimming spares a faced section's code units.
            split.whole = &formatted;
            return split;
        }
        // A label that may not or cannot break is one line: its breaks are needed only to trim it.
        const bool canBreak =
            options.maxWidth != 0.0f && std::isfinite(options.maxWidth) && hasLineBreakCandidates(formatted);
        if (!canBreak && standsAsOneLine(formatted)) {
            split.whole = &formatted;
            return split;
        }
        const std::set<std::size_t> breaks = options.breaks(formatted);
        const bool oneLine = breaks.empty() || (breaks.size() == 1 && *breaks.begin() == formatted.length());
        if (oneLine && standsAsOneLine(formatted)) {
            split.whole = &formatted;
            return split;
        }
        for (auto& text : bidi.splitAtLineBreaks(formatted.rawText(), breaks)) {
            lines.emplace_back(std::move(text), sections.front()).trim();
        }
        return split;
    }

    const std::u16string& text = formatted.rawText();
    const SectionTags& sectionIndex = formatted.sectionIndex();
    // Each line gets the list as it stands; shaped-glyph offsets then move on past the line.
    std::vector<TextSection> lineSections(sections.begin(), sections.end());
    std::vector<StyledText> pending;
    const auto commit = [&](const StyledText& piece) {
        StyledText line;
        for (const auto& [pieceText, pieceSections] : pending) {
            line.first += pieceText;
            line.second.insert(line.second.end(), pieceSections.begin(), pieceSections.end());
        }
        line.first += piece.first;
        line.second.insert(line.second.end(), piece.second.begin(), piece.second.end());
        pending.clear();
        const auto length = static_cast<std::int32_t>(line.first.size());
        lines.emplace_back(std::move(line), lineSections);
        for (auto& section : lineSections) {
            section.startOffset -= length;
        }
    };
    const auto flush = [&](std::size_t begin, std::size_t end, std::uint16_t face) {
        if (begin == end) {
            return;
        }
        StyledText run{text.substr(begin, end - begin),
                       std::vector<std::uint8_t>(sectionIndex.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 sectionIndex.begin() + static_cast<std::ptrdiff_t>(end))};
        if (face != 0) {
            pending.push_back(std::move(run));
            return;
        }
        const auto breaks = options.breaks(TaggedString(run, lineSections));
        std::vector<StyledText> pieces = bidi.splitStyledAtLineBreaks(run, breaks);
        const bool endsWithNewline = run.first.back() == u'\n';
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i + 1 < pieces.size() || endsWithNewline) {
                commit(pieces[i]);
            } else {
                pending.push_back(std::move(pieces[i]));
            }
        }
    };

    std::uint16_t currentFace = sections.front().fontFace;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint16_t face = formatted.getSection(i).fontFace;
        if (face != currentFace) {
            flush(runStart, i, currentFace);
            runStart = i;
            currentFace = face;
        }
    }
    flush(runStart, text.size(), currentFace);
    if (!pending.empty()) {
        commit({});
    }
    for (TaggedString& line : lines) {
        line.trim();
    }
    return split;
}

struct PlaceOptions {
    style::TextVariableAnchorType textAnchor;
    style::TextJustifyType textJustify;
    WritingModeType writingMode;
    GlyphLookup& glyphs;
    const ImagePositions& imagePositions;
    // Those of the string shaped, which its lines list in the same order: an image is named from
    // there, as its line may be a copy that the shaping does not keep.
    const TextSections& sections;
    float lineHeight;
    float spacing;
    float textSize;
    bool allowVerticalPlacement;
};

// Places an inline image at the pen; false when the image has no place.
bool placeImage(PlacedGlyph& placed, const TextSection& section, const PlaceOptions& options,
                float lineMaxScale, float y, float& x, float& maxImageOffset, ShapedText& shaping) {
    const auto found = options.imagePositions.find(*section.imageID);
    if (found == options.imagePositions.end()) {
        return false;
    }
    const ImagePosition& image = found->second;
    shaping.hasImages = true;
    const float imageScale = static_cast<float>(section.scale) * oneEm / options.textSize;
    const float displayWidth = static_cast<float>(image.w - 2) / image.pixelRatio;
    const float displayHeight = static_cast<float>(image.h - 2) / image.pixelRatio;
    placed.metrics.width = truncateToMetric(displayWidth);
    placed.metrics.height = truncateToMetric(displayHeight);
    placed.metrics.left = 1;
    placed.metrics.top = -3;
    placed.metrics.advance = placed.upright ? placed.metrics.height : placed.metrics.width;
    placed.rect = {image.x, image.y, image.w, image.h};
    const float advance = static_cast<float>(placed.metrics.advance);

    // How far the image reaches above the line.
    const float imageOffset =
        (placed.upright ? displayWidth : displayHeight) * imageScale - oneEm * lineMaxScale;
    if (imageOffset > 0.0f && imageOffset > maxImageOffset) {
        maxImageOffset = imageOffset;
    }
    placed.x = x;
    placed.y = y + (lineMaxScale - 1.0f) * oneEm + oneEm - displayHeight * imageScale;
    placed.scale = imageScale;
    if (placed.upright) {
        x += advance * imageScale + options.spacing;
        shaping.hasUprightGlyphs = true;
    } else if (advance > 0.01f) {
        x += advance * imageScale + options.spacing;
    }
    return true;
}

// Places the glyphs of one run of a text section, the run's first code unit at `first` of its
// line, from the pen at x; the pen after the run. Out of line, the glyph loop keeps its values in
// registers.
[[gnu::noinline]] float placeTextRun(std::vector<PlacedGlyph>& placed, std::u16string_view run,
                                     std::size_t first, const TextSection& section, std::uint8_t sectionIndex,
                                     GlyphLookup& glyphs, const PlaceOptions& options, float lineMaxScale,
                                     float x, float y, bool& hasUprightGlyphs) {
    GlyphLookup::Stack& stack = glyphs.stack(section.fontStackHash);
    const GlyphID face = GlyphID{section.fontFace} << 16;
    const float spacing = options.spacing;
    const auto scale = static_cast<float>(section.scale);
    // Smaller sections share the baseline of the line's largest.
    const float baselineOffset = (lineMaxScale - scale) * oneEm;
    const bool mayStandUpright = options.writingMode == WritingModeType::Vertical && section.fontFace == 0;
    const ShapedGlyphs* shapedGlyphs = section.shapedGlyphs.get();
    for (std::size_t r = 0; r < run.size(); ++r) {
        const std::size_t i = first + r;
        const char16_t codeUnit = run[r];
        const GlyphID id = face | codeUnit;
        const GlyphLookup::Found found = glyphs.find(stack, id);
        if (found.metrics == nullptr) {
            continue;
        }
        const GlyphPosition* position = found.position;
        const GlyphMetrics* metrics = found.metrics;

        const bool upright = mayStandUpright && isUpright(codeUnit, section, options.writingMode,
                                                          options.allowVerticalPlacement);
        float xOffset = 0.0f;
        float yOffset = 0.0f;
        auto advance = static_cast<float>(metrics->advance);
        if (shapedGlyphs != nullptr && static_cast<std::int64_t>(i) >= section.startOffset) {
            const auto k = static_cast<std::size_t>(static_cast<std::int64_t>(i) - section.startOffset);
            if (k < shapedGlyphs->size()) {
                const ShapedGlyph& shapedGlyph = (*shapedGlyphs)[k];
                xOffset = shapedGlyph.xOffset * scale;
                yOffset = shapedGlyph.yOffset * scale;
                advance = shapedGlyph.advance;
            }
        }
        float glyphX = x;
        float glyphY = y + baselineOffset;
        if (upright) {
            x += oneEm * scale + spacing;
            hasUprightGlyphs = true;
        } else {
            // A mark without advance sits over the glyph before it, not after its spacing.
            const float horizontalOffset = advance < 0.01f ? xOffset - spacing : xOffset;
            glyphX = x + horizontalOffset;
            glyphY = y + baselineOffset + yOffset;
            if (advance > 0.01f) {
                x += advance * scale + spacing;
            }
        }
        // Made whole in place rather than cleared first.
        const AtlasRect rect =
            position != nullptr ? AtlasRect{position->x, position->y, position->w, position->h} : AtlasRect{};
        placed.push_back(PlacedGlyph{id, glyphX, glyphY, scale, section.fontStackHash, rect, *metrics,
                                     sectionIndex, upright, nullptr});
    }
    return x;
}

// What a line's glyphs are moved by once every line is placed: its justification and the room
// its images need above it, then the anchor's alignment.
struct LineShift {
    float x = 0.0f;
    float y = 0.0f;
    bool justified = false;
};

// The lines come trimmed. Whether every position, scale, offset and edge came out finite.
bool placeLines(ShapedText& shaping, std::span<const TaggedString> lines,
                const std::array<float, 2>& translate, const PlaceOptions& options) {
    const float justify = justificationOf(options.textJustify);
    const float lineHeight = options.lineHeight;
    const float spacing = options.spacing;
    float y = baselineY;
    float maxLineLength = 0.0f;
    float maxLineHeight = 0.0f;

    shaping.lines.reserve(lines.size());
    boost::container::small_vector<LineShift, 4> shifts(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const TaggedString& line = lines[l];
        const auto lineMaxScale = static_cast<float>(line.getMaxScale());
        ShapedLine& shapedLine = shaping.lines.emplace_back();
        if (line.empty()) {
            y += lineHeight;
            continue;
        }

        float x = 0.0f;
        float maxImageOffset = 0.0f;
        const std::u16string& text = line.rawText();
        const SectionTags& sectionOf = line.sectionIndex();
        const std::size_t tagged = std::min(text.size(), sectionOf.size());
        std::vector<PlacedGlyph>& glyphs = shapedLine.glyphs;
        glyphs.reserve(text.size());
        // Code units come in runs of one section: what depends on the section alone is worked
        // out once per run. A code unit past the tags throws as it is reached.
        std::size_t i = 0;
        while (i < text.size()) {
            const TextSection& section = line.getSection(i);
            const std::uint8_t sectionIndex = sectionOf[i];
            std::size_t runEnd = i + 1;
            while (runEnd < tagged && sectionOf[runEnd] == sectionIndex) {
                ++runEnd;
            }
            const GlyphID face = GlyphID{section.fontFace} << 16;

            if (section.imageID) {
                for (; i < runEnd; ++i) {
                    PlacedGlyph& placed = glyphs.emplace_back();
                    placed.glyph = face | text[i];
                    placed.upright =
                        isUpright(text[i], section, options.writingMode, options.allowVerticalPlacement);
                    placed.font = section.fontStackHash;
                    placed.imageID = &*options.sections[sectionIndex].imageID;
                    placed.sectionIndex = sectionIndex;
                    if (!placeImage(placed, section, options, lineMaxScale, y, x, maxImageOffset, shaping)) {
                        glyphs.pop_back();
                    }
                }
                continue;
            }

            x = placeTextRun(glyphs, {text.data() + i, runEnd - i}, i, section, sectionIndex, options.glyphs,
                             options, lineMaxScale, x, y, shaping.hasUprightGlyphs);
            i = runEnd;
        }

        if (!glyphs.empty()) {
            maxLineLength = std::max(x - spacing, maxLineLength);
            if (justify != 0.0f || maxImageOffset != 0.0f) {
                const PlacedGlyph& last = glyphs.back();
                const float lineWidth = last.x + last.scale * static_cast<float>(last.metrics.advance);
                shifts[l] = {justify * lineWidth, maxImageOffset, true};
            }
        }
        const float lineAdvance = lineHeight * lineMaxScale + maxImageOffset;
        shapedLine.lineOffset = std::max(maxImageOffset, (lineMaxScale - 1.0f) * oneEm);
        maxLineHeight = std::max(maxLineHeight, lineAdvance);
        y += lineAdvance;
    }

    const float height = y - baselineY;
    const auto [horizontalAlign, verticalAlign] = alignmentOfAnchor(options.textAnchor);
    const float shiftX = maxLineLength * (justify - horizontalAlign);
    const float shiftY = maxLineHeight == lineHeight
                             ? lineHeight * (0.5f - verticalAlign * static_cast<float>(lines.size()))
                             : -baselineY - height * verticalAlign;
    // Tested as they are finally set. A finite value less itself is 0, any other NaN: one sum
    // tests them all without a branch per value.
    bool finite = true;
    for (std::size_t l = 0; l < shaping.lines.size(); ++l) {
        ShapedLine& shapedLine = shaping.lines[l];
        finite = finite && std::isfinite(shapedLine.lineOffset);
        const LineShift& shift = shifts[l];
        float unfinite = 0.0f;
        for (PlacedGlyph& glyph : shapedLine.glyphs) {
            // In the order of two passes, for the same roundings.
            if (shift.justified) {
                glyph.x -= shift.x;
                glyph.y += shift.y;
            }
            glyph.x += shiftX;
            glyph.y += shiftY;
            unfinite += (glyph.x - glyph.x) + (glyph.y - glyph.y) + (glyph.scale - glyph.scale);
        }
        finite = finite && unfinite == 0.0f;
    }
    shaping.top = translate[1] - verticalAlign * height;
    shaping.bottom = shaping.top + height;
    shaping.left = translate[0] - horizontalAlign * maxLineLength;
    shaping.right = shaping.left + maxLineLength;
    return finite && std::isfinite(shaping.top) && std::isfinite(shaping.bottom) &&
           std::isfinite(shaping.left) && std::isfinite(shaping.right);
}

} // namespace

std::pair<float, float> alignmentOfAnchor(style::TextVariableAnchorType anchor) {
    using style::TextVariableAnchorType;
    switch (anchor) {
    case TextVariableAnchorType::Left:
        return {0.0f, 0.5f};
    case TextVariableAnchorType::Right:
        return {1.0f, 0.5f};
    case TextVariableAnchorType::Top:
        return {0.5f, 0.0f};
    case TextVariableAnchorType::Bottom:
        return {0.5f, 1.0f};
    case TextVariableAnchorType::TopLeft:
        return {0.0f, 0.0f};
    case TextVariableAnchorType::TopRight:
        return {1.0f, 0.0f};
    case TextVariableAnchorType::BottomLeft:
        return {0.0f, 1.0f};
    case TextVariableAnchorType::BottomRight:
        return {1.0f, 1.0f};
    default:
        return {0.5f, 0.5f};
    }
}

ShapedText shapeText(const TaggedString& formattedString, style::TextVariableAnchorType textAnchor,
                     style::TextJustifyType textJustify, const std::array<float, 2>& translate,
                     WritingModeType writingMode, BiDi& bidi, const GlyphMap& glyphMap,
                     const GlyphPositions& glyphPositions, float maxWidth, float lineHeight, float spacing,
                     float layoutTextSize, float textSize, const ImagePositions& imagePositions,
                     bool allowVerticalPlacement) {
    GlyphLookup glyphs(glyphMap, glyphPositions);
    return shapeText(formattedString, textAnchor, textJustify, translate, writingMode, bidi, glyphs, maxWidth,
                     lineHeight, spacing, layoutTextSize, textSize, imagePositions, allowVerticalPlacement);
}

ShapedText shapeText(const TaggedString& formattedString, style::TextVariableAnchorType textAnchor,
                     style::TextJustifyType textJustify, const std::array<float, 2>& translate,
                     WritingModeType writingMode, BiDi& bidi, GlyphLookup& glyphs, float maxWidth,
                     float lineHeight, float spacing, float layoutTextSize, float textSize,
                     const ImagePositions& imagePositions, bool allowVerticalPlacement) {
    ShapedText shaping;
    shaping.writingMode = writingMode;

    const auto finite = [](float value) { return std::isfinite(value); };
    const auto& sections = formattedString.getSections();
    if (!finite(translate[0]) || !finite(translate[1]) || !finite(maxWidth) || !finite(lineHeight) ||
        !finite(spacing) || !finite(layoutTextSize) || !finite(textSize) ||
        !std::all_of(sections.begin(), sections.end(),
                     [](const TextSection& section) { return std::isfinite(section.scale); })) {
        return shaping;
    }

    const BreakOptions breakOptions{glyphs.glyphMap(), imagePositions, spacing,
                                    maxWidth,          layoutTextSize, shaping.lineBreaksBounded};
    const SplitLines lines = splitIntoLines(formattedString, bidi, breakOptions);
    const bool allFinite = placeLines(shaping, lines.view(), translate,
                                      {textAnchor, textJustify, writingMode, glyphs, imagePositions, sections,
                                       lineHeight, spacing, textSize, allowVerticalPlacement});

    // Sizes that overflow along the way (a text size of 0 with an image, an absurd scale) would
    // carry infinities into quads and collision boxes. One object returned on every path, so that
    // it is built in the caller's place.
    if (!allFinite) {
        shaping = ShapedText();
        shaping.writingMode = writingMode;
    }
    return shaping;
}

} // namespace vlr
