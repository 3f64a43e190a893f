/*
 * Checks copying and clearing rectangles in images of one and four bytes a pixel, and laying a
 * pattern into a larger image with a wrapped border. Small images with a recognisable value in
 * each pixel make a misplaced row or column visible in the full buffer comparison. The refusal
 * cases fix both the exception type and its exact text, which depend on whether an image has no
 * pixels or the rectangle leaves it.
 */
#include <vlr/util/image.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using vlr::AlphaImage;
using vlr::Point;
using vlr::PremultipliedImage;
using vlr::Size;

namespace {

// An alpha image whose pixel (x, y) holds 10 * y + x.
AlphaImage numbered(Size size) {
    AlphaImage image(size);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            // The value reads as row and column, so 21 is row 2, column 1. This stays unambiguous
            // up to a width of 10, and as long as the values fit into a byte.
            image.data[y * size.width + x] = static_cast<std::uint8_t>(10 * y + x);
        }
    }
    return image;
}

std::vector<std::uint8_t> bytes(const AlphaImage& image) {
    // The whole buffer is returned, so a comparison also catches writes outside the intended
    // rectangle.
    return {image.data.get(), image.data.get() + image.bytes()};
}

} // namespace

TEST(ImageCopy, CopiesTheRectangleRowByRow) {
    const AlphaImage source = numbered({4, 3});
    AlphaImage destination({5, 4});
    // The points are the source and then the destination corner, followed by the extent. Three
    // columns from (1, 1) are 11, 12, 13 and then 21, 22, 23, and they land from column 2 in rows
    // 1 and 2. The zeros around them also require a new image to start out zeroed.
    AlphaImage::copy(source, destination, {1, 1}, {2, 1}, {3, 2});
    EXPECT_EQ(bytes(destination), (std::vector<std::uint8_t>{0, 0, 0,  0,  0,  //
                                                             0, 0, 11, 12, 13, //
                                                             0, 0, 21, 22, 23, //
                                                             0, 0, 0,  0,  0}));

    PremultipliedImage rgba({2, 1});
    // Bytes 4 and 7 are the first and last of the second pixel, which becomes the only pixel of
    // the target.
    rgba.data[4] = 7;
    rgba.data[7] = 9;
    PremultipliedImage target({1, 1});
    PremultipliedImage::copy(rgba, target, {1, 0}, {0, 0}, {1, 1});
    EXPECT_EQ(target.data[0], 7);
    EXPECT_EQ(target.data[3], 9) << "four bytes a pixel";
}

TEST(ImageCopy, RefusesWhatLeavesEitherImage) {
    struct Case {
        const char* name;
        Size source;
        Size destination;
        Point<std::uint32_t> from;
        Point<std::uint32_t> to;
        Size extent;
        std::string error; // empty: no error
    };
    // The end of a rectangle may equal the side of the image, as 0 + 4 does in the last row, but 2
    // + 3 = 5 exceeds 4. In the wrapping case 0xFFFFFFFF + 2 would be 1 in 32 bits and seem to
    // fit, so the check must not rely on that sum.
    const Case cases[] = {
        {"an empty extent copies nothing, even between empty images",
         {0, 0},
         {0, 0},
         {9, 9},
         {9, 9},
         {0, 5},
         ""},
        {"a source without pixels", {0, 0}, {4, 4}, {0, 0}, {0, 0}, {1, 1}, "invalid source for image copy"},
        {"a destination without pixels",
         {4, 4},
         {0, 3},
         {0, 0},
         {0, 0},
         {1, 1},
         "invalid destination for image copy"},
        {"larger than the source",
         {4, 4},
         {8, 8},
         {0, 0},
         {0, 0},
         {5, 1},
         "out of range source coordinates for image copy"},
        {"leaving the source",
         {4, 4},
         {8, 8},
         {2, 0},
         {0, 0},
         {3, 1},
         "out of range source coordinates for image copy"},
        {"an offset that would wrap",
         {4, 4},
         {8, 8},
         {0, 0xFFFFFFFFu},
         {0, 0},
         {1, 2},
         "out of range source coordinates for image copy"},
        {"leaving the destination",
         {4, 4},
         {4, 4},
         {0, 0},
         {0, 3},
         {4, 2},
         "out of range destination coordinates for image copy"},
        {"the whole of both", {4, 4}, {4, 4}, {0, 0}, {0, 0}, {4, 4}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with a zero side gets a default-constructed image, not one allocated with that
        // size.
        const AlphaImage source = c.source.isEmpty() ? AlphaImage() : numbered(c.source);
        AlphaImage destination = c.destination.isEmpty() ? AlphaImage() : AlphaImage(c.destination);
        try {
            AlphaImage::copy(source, destination, c.from, c.to, c.extent);
            // Reaching this line in a case that names an error fails, because the expected text is
            // then not empty.
            EXPECT_EQ(c.error, "");
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.error);
            // Neither exception type derives from the other, so this ties the word in the message
            // to the type that was thrown.
            EXPECT_NE(c.error.find("invalid"), std::string::npos);
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_NE(c.error.find("out of range"), std::string::npos);
        }
    }
}

TEST(ImageClear, ZeroesTheRectangleWithTheSameChecks) {
    AlphaImage image = numbered({3, 3});
    // Only columns 1 and 2 of row 1 are cleared: 11 and 12 become 0, and 10 beside them stays.
    AlphaImage::clear(image, {1, 1}, {2, 1});
    EXPECT_EQ(bytes(image), (std::vector<std::uint8_t>{0, 1, 2, 10, 0, 0, 20, 21, 22}));

    AlphaImage empty;
    EXPECT_NO_THROW(AlphaImage::clear(empty, {0, 0}, {0, 3})) << "a zero width, even on an empty image";
    try {
        AlphaImage::clear(empty, {0, 0}, {1, 1});
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid destination for image clear");
    }
    try {
        // Columns 2 and 3 are asked for, but the image ends at column 2.
        AlphaImage::clear(image, {2, 0}, {2, 1});
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "out of range destination coordinates for image clear");
    }
}

TEST(ImageCopy, APatternTakesABorderOfItsOppositeEdges) {
    // A 2 x 2 pattern of the pixels 1 2 / 3 4 (their red bytes) at (1, 1) of a 4 x 4 image.
    PremultipliedImage pattern({2, 2});
    // Only the red and alpha bytes are set, and the comparison below reads red alone.
    for (std::uint8_t i = 0; i < 4; ++i) {
        pattern.data[i * 4] = static_cast<std::uint8_t>(i + 1);
        pattern.data[i * 4 + 3] = 255;
    }
    PremultipliedImage atlas({4, 4});
    // The point is where the pattern itself goes, and the border lies one pixel outside it, so a 2
    // x 2 pattern fills all of a 4 x 4 image but its corners. Row 1 becomes 2 1 2 1: the pattern's
    // right pixel, the pattern, then its left pixel.
    vlr::copyPatternWithBorder(pattern, atlas, {1, 1});
    std::vector<std::uint8_t> red;
    for (std::size_t i = 0; i < 16; ++i) {
        red.push_back(atlas.data[i * 4]);
    }
    EXPECT_EQ(red, (std::vector<std::uint8_t>{0, 3, 4, 0, //
                                              2, 1, 2, 1, //
                                              4, 3, 4, 3, //
                                              0, 1, 2, 0}))
        << "the last row above, the first below, the last column left, the first right; corners kept";
}
