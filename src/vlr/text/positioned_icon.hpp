#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/style/types.hpp>
#include <vlr/util/padding.hpp>

#include <array>

namespace vlr {

struct ShapedText;

// An icon's box relative to its anchor, in display pixels of a one-em icon.
struct PositionedIcon {
    ImagePosition image;
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    // From the box edges in to the image's content box; zero without one.
    Padding padding;
};

PositionedIcon positionIcon(const ImagePosition& image, const std::array<float, 2>& iconOffset,
                            style::TextVariableAnchorType iconAnchor);

// Moves and sizes the box around the text box, scaled by the font scale, on the axes the fit names.
void stretchIconToText(PositionedIcon& icon, const ShapedText& shapedText, style::IconTextFitType textFit,
                       const Padding& padding, const std::array<float, 2>& iconOffset, float fontScale);

// The box keeps the aspect ratio of the image's content where its text-fit values ask for it. An
// image with one text-fit value only, or none, is not constrained.
PositionedIcon applyTextFit(const PositionedIcon& icon);

} // namespace vlr
