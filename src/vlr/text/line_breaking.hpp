#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/text/glyph.hpp>
#include <vlr/text/tagged_string.hpp>

#include <cstddef>
#include <set>
#include <span>

namespace vlr {

// How many earlier break candidates each candidate is weighed against. Weighing all of them is
// quadratic: a label of 100,000 ideographs from a feature property, a candidate at every one,
// would hold a worker for seconds. Labels with no more candidates than this break exactly as with
// all of them; beyond it a line spans at most this many candidates.
constexpr std::size_t lineBreakCandidateWindow = 256;

// A place where a line may end, with the best way found to reach it.
struct PotentialBreak {
    // Where the next line starts.
    std::size_t index = 0;
    // Pen position there.
    float x = 0.0f;
    const PotentialBreak* priorBreak = nullptr;
    // Best total badness of the lines up to here.
    float badness = 0.0f;
};

// The pen advance of one code unit: 0 for a glyph or image that is not there.
float getGlyphAdvance(char16_t codeUnit, const TextSection& section, const GlyphMap& glyphMap,
                      const ImagePositions& imagePositions, float layoutTextSize, float spacing);

// Whether a line may end somewhere before the text's last code unit; without such a place the
// breaks are the text's length alone, or none.
bool hasLineBreakCandidates(const TaggedString& text);

// The best prior among the candidates, oldest first; on equal badness the later one wins.
PotentialBreak evaluateBreak(std::size_t breakIndex, float breakX, float targetWidth, float penalty,
                             bool isLastBreak, std::span<const PotentialBreak> potentialBreaks);

// The code unit indices at which lines end, the text's length among them; empty when the maximum
// width is 0 or not finite. `bounded`, when given, is set when the candidate window cut the
// weighing short.
std::set<std::size_t> determineLineBreaks(const TaggedString& logicalInput, const GlyphMap& glyphMap,
                                          const ImagePositions& imagePositions, float spacing, float maxWidth,
                                          float layoutTextSize, bool* bounded = nullptr);

} // namespace vlr
