#pragma once

#include <vlr/style/types.hpp>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace vlr {

struct TextAndIcon {
    bool text = false;
    bool icon = false;

    friend bool operator==(const TextAndIcon&, const TextAndIcon&) = default;
};

// What of a symbol shows once its text and icon were tested: a part that is not optional shows
// only with the other. hasIcon counts plain and SDF icons alike.
TextAndIcon applyOptionalRules(TextAndIcon placed, bool hasText, bool textOptional, bool hasIcon,
                               bool iconOptional);

// What of the symbols of a bucket shows whatever it collides with: what may overlap, unless the
// other part, which may not, has to show with it.
TextAndIcon alwaysShown(bool textAllowOverlap, bool iconAllowOverlap, bool hasTextVertices,
                        bool hasIconVertices, bool textOptional, bool iconOptional);

// The variable anchors of a label in the order they are tried: the one it showed at in the
// previous placement first, and while the map is pitched alone, so that labels do not jump
// between anchors as the view tilts.
std::vector<style::TextVariableAnchorType>
anchorsToTry(const std::vector<style::TextVariableAnchorType>& anchors,
             std::optional<style::TextVariableAnchorType> previous, bool pitched);

// How far, in box units, a text box of the given size moves for an anchor with its offset (in
// ems) and alignment (each 0, 0.5 or 1), turned by rotation radians.
std::array<float, 2> variableAnchorShift(const std::array<float, 2>& offset, float textBoxScale, float width,
                                         float height, std::pair<float, float> alignment, float rotation);

} // namespace vlr
