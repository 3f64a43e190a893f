/*
 * Builds style images from a table of valid and invalid descriptions and checks the message of the
 * exception, then checks that copying shares the underlying data. Construction does the
 * validation, so an image that exists has passed it. The size is judged before the pixel ratio and
 * the ratio before the horizontal stretch zones, and only the first problem is reported.
 */
#include <vlr/style/image.hpp>
#include <vlr/util/exception.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace vlr;
using vlr::style::ImageContent;
using vlr::style::ImageStretches;

namespace {

// Comparisons with NaN are false, so a plain test for "<= 0" or for "greater than the width" would
// let it through; the NaN rows make sure it is refused.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Rows that break several rules at once pin down the order. "zero height" also has a zero ratio
// and an inverted zone, yet must report the dimensions.
TEST(StyleImage, ValidationNamesTheFirstProblem) {
    struct Case {
        const char* what;
        Size size;
        float ratio;
        // Zones are start and end pairs that must lie in order within the width. {0, 2} and {2, 4}
        // may touch, but {0, 3} and {2, 4} overlap because 2 is less than 3.
        ImageStretches stretchX;
        // Measured against the height: {0, 3} fails in a 4 x 2 image although it would fit the
        // width.
        ImageStretches stretchY;
        // Left, top, right and bottom. Edges may lie on the image border and may coincide, so {4,
        // 4, 4, 4} is a valid empty area in a 4 x 4 image, while a right edge of 5 is not.
        std::optional<ImageContent> content;
        const char* error; // null when valid
    };
    const Case cases[] = {
        {"1x1", {1, 1}, 1.0f, {}, {}, {}, nullptr},
        {"touching and empty zones",
         {4, 4},
         2.0f,
         {{0, 2}, {2, 4}},
         {{1, 1}, {3, 4}},
         ImageContent{0, 0, 4, 4},
         nullptr},
        {"empty content on the edge", {4, 4}, 1.0f, {}, {}, ImageContent{4, 4, 4, 4}, nullptr},
        {"zero height", {4, 0}, 0.0f, {{3, 1}}, {}, {}, "dimensions may not be zero"},
        {"zero width", {0, 4}, 1.0f, {}, {}, {}, "dimensions may not be zero"},
        {"zero ratio first", {4, 4}, 0.0f, {{3, 1}}, {}, {}, "pixelRatio may not be <= 0"},
        {"negative ratio", {4, 4}, -1.0f, {}, {}, {}, "pixelRatio may not be <= 0"},
        {"NaN ratio", {4, 4}, nan, {}, {}, {}, "pixelRatio may not be <= 0"},
        {"infinite ratio", {4, 4}, inf, {}, {}, {}, "pixelRatio may not be <= 0"},
        {"overlapping", {4, 4}, 1.0f, {{0, 3}, {2, 4}}, {}, {}, "stretchX is out of bounds or overlapping"},
        {"inverted", {4, 4}, 1.0f, {{3, 1}}, {}, {}, "stretchX is out of bounds or overlapping"},
        {"past the width", {4, 4}, 1.0f, {{0, 5}}, {}, {}, "stretchX is out of bounds or overlapping"},
        {"NaN zone", {4, 4}, 1.0f, {{nan, 2}}, {}, {}, "stretchX is out of bounds or overlapping"},
        {"infinite zone", {4, 4}, 1.0f, {{0, inf}}, {}, {}, "stretchX is out of bounds or overlapping"},
        {"negative zone", {4, 4}, 1.0f, {{-1, 2}}, {}, {}, "stretchX is out of bounds or overlapping"},
        {"past the height", {4, 2}, 1.0f, {}, {{0, 3}}, {}, "stretchY is out of bounds or overlapping"},
        {"NaN y zone", {4, 4}, 1.0f, {}, {{0, nan}}, {}, "stretchY is out of bounds or overlapping"},
        {"right before left", {4, 4}, 1.0f, {}, {}, ImageContent{3, 0, 2, 4}, "content area is invalid"},
        {"bottom before top", {4, 4}, 1.0f, {}, {}, ImageContent{0, 3, 4, 2}, "content area is invalid"},
        {"outside", {4, 4}, 1.0f, {}, {}, ImageContent{0, 0, 5, 4}, "content area is invalid"},
        {"NaN content", {4, 4}, 1.0f, {}, {}, ImageContent{0, nan, 4, 4}, "content area is invalid"},
        {"infinite content", {4, 4}, 1.0f, {}, {}, ImageContent{0, 0, inf, 4}, "content area is invalid"},
    };
    for (const auto& c : cases) {
        // Construction is wrapped in a lambda so that the exception arises inside the assertion or
        // the try block that is meant to observe it.
        auto make = [&] {
            return style::Image("icon", PremultipliedImage(c.size), c.ratio, false, c.stretchX, c.stretchY,
                                c.content);
        };
        if (!c.error) {
            EXPECT_NO_THROW(make()) << c.what;
            continue;
        }
        try {
            make();
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const util::StyleImageException& e) {
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
    }
}

TEST(StyleImage, CopiesShareOneImplementation) {
    const style::Image image("icon", PremultipliedImage({2, 3}), 2.0f, true, {}, {}, std::nullopt,
                             style::TextFit::proportional);
    const style::Image copy = image;
    // Compares pointers, so copying an image does not duplicate its pixels.
    EXPECT_EQ(copy.baseImpl, image.baseImpl);
    EXPECT_EQ(image.getID(), "icon");
    EXPECT_TRUE(image.isSdf());
    EXPECT_EQ(image.baseImpl->textFitWidth, style::TextFit::proportional);
    // The constructor call stops after the width's text fit, and the omitted height stays unset
    // instead of taking the same value.
    EXPECT_FALSE(image.baseImpl->textFitHeight);
}

} // namespace
