/*
 * Checks how an icon's box is worked out from its image and how it is then fitted to a text. The
 * icon comes from positionIcon or has its box set by hand, and the result is compared in display
 * pixels, which are image pixels divided by the pixel ratio. stretchIconToText changes the icon it
 * is given, while applyTextFit returns the corrected one. The cases are tables of boxes computed
 * by hand, and a trace names the row that fails.
 */
#include <vlr/text/positioned_icon.hpp>
#include <vlr/text/shaping.hpp>

#include "text/glyph_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace vlr;
using style::IconTextFitType;
using style::TextFit;
using style::TextVariableAnchorType;

namespace {

// The order is top, bottom, left, right, whereas Padding is filled here as top, right, bottom,
// left. A list in the wrong order still compiles, because all values are floats.
struct Box {
    float top;
    float bottom;
    float left;
    float right;
};

void expectBox(const PositionedIcon& icon, const Box& box) {
    EXPECT_FLOAT_EQ(icon.top, box.top);
    EXPECT_FLOAT_EQ(icon.bottom, box.bottom);
    EXPECT_FLOAT_EQ(icon.left, box.left);
    EXPECT_FLOAT_EQ(icon.right, box.right);
}

} // namespace

TEST(PositionedIcon, BoxAroundTheAnchor) {
    // 20 × 10 pixels (22 × 12 with padding) at ratio 2: 10 × 5 display pixels.
    const ImagePosition image = test::imagePosition(20, 10, 2.0f);
    struct Case {
        TextVariableAnchorType anchor;
        std::array<float, 2> offset;
        Box box;
    };
    // The anchor names the part of the box that sits on the offset, with y growing downwards.
    // TopLeft at (1, 2) gives left 1 and top 2, so right is 1 + 10 and bottom is 2 + 5.
    const Case cases[] = {
        {TextVariableAnchorType::Center, {0, 0}, {-2.5f, 2.5f, -5.0f, 5.0f}},
        {TextVariableAnchorType::TopLeft, {1, 2}, {2.0f, 7.0f, 1.0f, 11.0f}},
        {TextVariableAnchorType::BottomRight, {0, 0}, {-5.0f, 0.0f, -10.0f, 0.0f}},
        {TextVariableAnchorType::Left, {0, -1}, {-3.5f, 1.5f, 0.0f, 10.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        const PositionedIcon icon = positionIcon(image, c.offset, c.anchor);
        expectBox(icon, c.box);
        EXPECT_EQ(icon.padding, Padding());
        // The image keeps its padded atlas width, 20 + 2, although the box comes from the unpadded
        // 20.
        EXPECT_EQ(icon.image.w, 22);
    }
}

TEST(PositionedIcon, PaddingFromTheContentBox) {
    ImagePosition image = test::imagePosition(20, 10, 2.0f);
    // Left, top, right and bottom edges in image pixels, so each must be divided by the ratio
    // before it can be compared with the display size.
    image.content = style::ImageContent{2.0f, 4.0f, 16.0f, 8.0f};
    const PositionedIcon icon = positionIcon(image, {0, 0}, TextVariableAnchorType::Center);
    // Top 4 / 2, right 10 - 16 / 2, bottom 5 - 8 / 2, left 2 / 2.
    EXPECT_EQ(icon.padding, Padding(2.0f, 2.0f, 1.0f, 1.0f));
}

TEST(PositionedIcon, StretchToText) {
    const ImagePosition image = test::imagePosition(20, 10, 2.0f);
    ShapedText text;
    text.left = -30.0f;
    text.right = 30.0f;
    text.top = -12.0f;
    text.bottom = 8.0f;
    const Padding padding(1.0f, 2.0f, 3.0f, 4.0f);
    struct Case {
        IconTextFitType fit;
        float fontScale;
        std::array<float, 2> offset;
        Box box;
    };
    // The font scale multiplies the text box alone; padding and offset are added unscaled. For
    // Both at scale 2, left is -30 * 2 - 4 + 1 = -63 and bottom is 8 * 2 + 3 + 1 = 20.
    const Case cases[] = {
        // The display size (10 × 5) centred on the text box.
        {IconTextFitType::None, 1.0f, {0, 0}, {-4.5f, 0.5f, -5.0f, 5.0f}},
        {IconTextFitType::Width, 1.0f, {0, 0}, {-4.5f, 0.5f, -34.0f, 32.0f}},
        {IconTextFitType::Height, 1.0f, {0, 0}, {-13.0f, 11.0f, -5.0f, 5.0f}},
        {IconTextFitType::Both, 2.0f, {1, 1}, {-24.0f, 20.0f, -63.0f, 63.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fit));
        // Each case needs a fresh icon, since stretching overwrites the box.
        PositionedIcon icon = positionIcon(image, {0, 0}, TextVariableAnchorType::Center);
        stretchIconToText(icon, text, c.fit, padding, c.offset, c.fontScale);
        expectBox(icon, c.box);
    }
}

TEST(PositionedIcon, TextFitWidthWithEvenPadding) {
    // Padding 2 around text from -30 to 30: -32 to 32; the height stays 5, centred on the text.
    PositionedIcon icon =
        positionIcon(test::imagePosition(20, 10, 2.0f), {0, 0}, TextVariableAnchorType::Center);
    ShapedText text;
    text.left = -30.0f;
    text.right = 30.0f;
    text.top = -12.0f;
    text.bottom = 12.0f;
    stretchIconToText(icon, text, IconTextFitType::Width, Padding(2.0f), {0, 0}, 1.0f);
    expectBox(icon, {-2.5f, 2.5f, -32.0f, 32.0f});
}

// The box changes only if both axes have a fit and at least one is proportional. Content of 10 × 5
// asks for a width of twice the height: a 20 × 20 box is widened to 40, and one 60 wide and 20
// high grows to a height of 30. A stretchOnly axis may grow to reach the proportion but never
// shrinks to it.
TEST(PositionedIcon, ApplyTextFit) {
    struct Case {
        const char* name;
        std::optional<TextFit> width;
        std::optional<TextFit> height;
        Box box;
        Box fitted;
    };
    // The content is twice as wide as high.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, {-10, 10, -10, 10}, {-10, 10, -10, 10}},
        // One value alone constrains nothing (and never reads the missing one).
        {"width only", TextFit::proportional, std::nullopt, {-10, 10, -10, 10}, {-10, 10, -10, 10}},
        {"height only", std::nullopt, TextFit::proportional, {-10, 10, -10, 10}, {-10, 10, -10, 10}},
        {"both proportional",
         TextFit::proportional,
         TextFit::proportional,
         {-10, 10, -10, 10},
         {-10, 10, -20, 20}},
        {"width follows when narrower",
         TextFit::stretchOnly,
         TextFit::proportional,
         {-10, 10, -10, 10},
         {-10, 10, -20, 20}},
        {"width stays when wider",
         TextFit::stretchOnly,
         TextFit::proportional,
         {-10, 10, -30, 30},
         {-10, 10, -30, 30}},
        {"height follows when wider",
         TextFit::proportional,
         TextFit::stretchOnly,
         {-10, 10, -30, 30},
         {-15, 15, -30, 30}},
        {"height stays when narrower",
         TextFit::proportional,
         TextFit::stretchOnly,
         {-10, 10, -10, 10},
         {-10, 10, -10, 10}},
        {"no proportion",
         TextFit::stretchOrShrink,
         TextFit::stretchOnly,
         {-10, 10, -30, 30},
         {-10, 10, -30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PositionedIcon icon;
        icon.image = test::imagePosition(20, 10);
        icon.image.content = style::ImageContent{0.0f, 0.0f, 10.0f, 5.0f};
        icon.image.textFitWidth = c.width;
        icon.image.textFitHeight = c.height;
        icon.top = c.box.top;
        icon.bottom = c.box.bottom;
        icon.left = c.box.left;
        icon.right = c.box.right;
        expectBox(applyTextFit(icon), c.fitted);
    }
}
