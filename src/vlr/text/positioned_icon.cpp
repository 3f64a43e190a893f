/*
 * Computes the box of an icon around its anchor, fits it to a label's text and corrects its aspect
 * ratio. positionIcon() builds the box from the image's display size, stretchIconToText() replaces
 * its edges, and applyTextFit() returns a copy adjusted to the image's content. The last one works
 * on the box as it stands, so it has to follow any stretching that it should take into account.
 */
#include <vlr/text/positioned_icon.hpp>

#include <vlr/text/shaping.hpp>

#include <cmath>

namespace vlr {
namespace {

// The image's width counts two pixels that are not part of the displayed size: 34 at pixel ratio 2
// gives 16.
float displayWidth(const ImagePosition& image) {
    return static_cast<float>(image.w - 2) / image.pixelRatio;
}

float displayHeight(const ImagePosition& image) {
    return static_cast<float>(image.h - 2) / image.pixelRatio;
}

} // namespace

PositionedIcon positionIcon(const ImagePosition& image, const std::array<float, 2>& iconOffset,
                            style::TextVariableAnchorType iconAnchor) {
    const auto [horizontalAlign, verticalAlign] = alignmentOfAnchor(iconAnchor);
    const float width = displayWidth(image);
    const float height = displayHeight(image);

    PositionedIcon icon;
    icon.image = image;
    // The alignment is the share of the box that lies before the anchor. A width of 16 with
    // alignment 0.5 and no offset spans -8 to 8.
    icon.left = iconOffset[0] - width * horizontalAlign;
    icon.right = icon.left + width;
    icon.top = iconOffset[1] - height * verticalAlign;
    icon.bottom = icon.top + height;
    if (image.content) {
        const style::ImageContent& content = *image.content;
        const float ratio = image.pixelRatio;
        // Content edges are in image pixels from the top left, so right and bottom are turned into
        // insets: width 16, right edge 28 and ratio 2 leave 2.
        icon.padding = Padding(content.top / ratio, width - content.right / ratio,
                               height - content.bottom / ratio, content.left / ratio);
    }
    return icon;
}

void stretchIconToText(PositionedIcon& icon, const ShapedText& shapedText, style::IconTextFitType textFit,
                       const Padding& padding, const std::array<float, 2>& iconOffset, float fontScale) {
    using style::IconTextFitType;
    const float textLeft = shapedText.left * fontScale;
    const float textRight = shapedText.right * fontScale;
    const float textTop = shapedText.top * fontScale;
    const float textBottom = shapedText.bottom * fontScale;

    if (textFit == IconTextFitType::Both || textFit == IconTextFitType::Width) {
        icon.left = textLeft + iconOffset[0] - padding.left;
        icon.right = textRight + iconOffset[0] + padding.right;
    } else {
        // An axis that is not fitted keeps the image's own size, centred on the text, and ignores
        // the padding. Text from -30 to 50 with a width of 16 and no offset puts the icon at 2 to
        // 18.
        const float width = displayWidth(icon.image);
        icon.left = iconOffset[0] + (textLeft + textRight - width) * 0.5f;
        icon.right = icon.left + width;
    }
    if (textFit == IconTextFitType::Both || textFit == IconTextFitType::Height) {
        icon.top = textTop + iconOffset[1] - padding.top;
        icon.bottom = textBottom + iconOffset[1] + padding.bottom;
    } else {
        const float height = displayHeight(icon.image);
        icon.top = iconOffset[1] + (textTop + textBottom - height) * 0.5f;
        icon.bottom = icon.top + height;
    }
}

PositionedIcon applyTextFit(const PositionedIcon& icon) {
    using style::TextFit;
    const ImagePosition& image = icon.image;
    // Both values make the constraint; one alone says nothing about the other axis.
    if (!image.content || !image.textFitWidth || !image.textFitHeight) {
        return icon;
    }
    const TextFit widthFit = *image.textFitWidth;
    const TextFit heightFit = *image.textFitHeight;
    const style::ImageContent& content = *image.content;
    // Width over height of the content; the box as a whole is brought to this ratio.
    const float contentAspect = (content.right - content.left) / (content.bottom - content.top);
    const float width = icon.right - icon.left;
    const float height = icon.bottom - icon.top;

    PositionedIcon fitted = icon;
    if (heightFit == TextFit::proportional &&
        (widthFit == TextFit::proportional ||
         (widthFit == TextFit::stretchOnly && width / height < contentAspect))) {
        // The width follows the height.
        const float newWidth = std::ceil(height * contentAspect);
        // Scaling the left edge keeps the anchor at the same fraction of the width. A box from -15
        // to 15 with height 20 and content aspect 2 becomes 40 wide, from -20 to 20.
        fitted.left = icon.left * newWidth / width;
        fitted.right = newWidth + fitted.left;
    } else if (widthFit == TextFit::proportional && heightFit == TextFit::stretchOnly &&
               contentAspect != 0.0f && width / height > contentAspect) {
        // The height follows the width.
        const float newHeight = std::ceil(width / contentAspect);
        // The same for the vertical axis: a box 60 wide and 20 high with aspect 2 grows to a
        // height of 30, and a top of -10 moves to -15.
        fitted.top = icon.top * newHeight / height;
        fitted.bottom = newHeight + fitted.top;
    }
    return fitted;
}

} // namespace vlr
