/*
 * Holds the rules that decide which parts of a symbol show, in which order its anchors are tried
 * and how far its text box moves. The functions keep no state and work on their arguments alone.
 */
#include <vlr/text/placement_rules.hpp>

#include <algorithm>
#include <cmath>

namespace vlr {

TextAndIcon applyOptionalRules(TextAndIcon placed, bool hasText, bool textOptional, bool hasIcon,
                               bool iconOptional) {
    // A part the symbol lacks counts as optional, so an icon without text is not hidden for want
    // of it.
    const bool iconWithoutText = !hasText || textOptional;
    const bool textWithoutIcon = !hasIcon || iconOptional;
    if (!iconWithoutText && !textWithoutIcon) {
        placed.text = placed.icon = placed.text && placed.icon;
    } else if (!textWithoutIcon) {
        placed.text = placed.text && placed.icon;
    } else if (!iconWithoutText) {
        placed.icon = placed.icon && placed.text;
    }
    return placed;
}

TextAndIcon alwaysShown(bool textAllowOverlap, bool iconAllowOverlap, bool hasTextVertices,
                        bool hasIconVertices, bool textOptional, bool iconOptional) {
    if (textAllowOverlap && iconAllowOverlap) {
        return {true, true};
    }
    if (textAllowOverlap) {
        // Text that may overlap is still not certain to show when a required icon could be
        // rejected.
        return {!hasIconVertices || iconOptional, false};
    }
    return {false, iconAllowOverlap && (!hasTextVertices || textOptional)};
}

std::vector<style::TextVariableAnchorType>
anchorsToTry(const std::vector<style::TextVariableAnchorType>& anchors,
             std::optional<style::TextVariableAnchorType> previous, bool pitched) {
    // A previous anchor that the list no longer holds is ignored.
    if (!previous || anchors.empty() || anchors.front() == *previous ||
        std::find(anchors.begin(), anchors.end(), *previous) == anchors.end()) {
        return anchors;
    }
    // For top and left with left shown before, the order is left, top; pitched, it is left alone.
    std::vector<style::TextVariableAnchorType> order{*previous};
    if (!pitched) {
        for (const auto anchor : anchors) {
            if (anchor != *previous) {
                order.push_back(anchor);
            }
        }
    }
    return order;
}

std::array<float, 2> variableAnchorShift(const std::array<float, 2>& offset, float textBoxScale, float width,
                                         float height, std::pair<float, float> alignment, float rotation) {
    // Alignment 0.5 adds no shift. With alignment 0, no offset and a width of 40, the box moves
    // right by 20, half its width.
    const float x = offset[0] * textBoxScale - (alignment.first - 0.5f) * width;
    const float y = offset[1] * textBoxScale - (alignment.second - 0.5f) * height;
    if (rotation == 0) {
        return {x, y};
    }
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    return {x * c - y * s, x * s + y * c};
}

} // namespace vlr
