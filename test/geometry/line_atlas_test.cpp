/*
 * Checks the images a line atlas draws for dash patterns, the positions it reports for them, and
 * how entries are shared and uploaded. A request names a "from" and a "to" dash array and whether
 * caps are round. Its entry first holds an image of one byte per pixel, which the tests read row
 * by row, and after the upload it holds a texture in the image's place. Arrays that cannot be
 * drawn still give an entry, with an empty image and a warning.
 */
#include <vlr/geometry/line_atlas.hpp>
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/upload_pass.hpp>

#include "support/log_lines.hpp"
#include "support/recording_backend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlr;

namespace {

// Copies one row out of tightly packed bytes, so y has to be below the image height. The result
// does not depend on the image staying alive.
std::vector<std::uint8_t> row(const AlphaImage& image, std::uint32_t y) {
    const std::uint8_t* begin = image.data.get() + std::size_t(y) * image.size.width;
    return {begin, begin + image.size.width};
}

} // namespace

// A byte is 128 plus the distance to the nearest dash edge inside a dash, and 128 minus it in a
// gap, cut to a whole number. Column 85 is 85 from the left edge and gives 213. Column 200 lies
// 29.33 past the dash's end and 56 before the next dash, so 128 - 29.33 gives 98.
TEST(LineAtlas, ButtDashAndGapAreSignedDistancesFromTheirEdges) {
    LineAtlas atlas;
    const DashPatternTexture& entry = atlas.findOrCreateDashPattern({4, 2}, {4, 2}, false);
    ASSERT_NE(entry.getImage(), nullptr);
    EXPECT_EQ(entry.getSize(), (Size{256, 1}));
    EXPECT_FLOAT_EQ(entry.getFrom().width, 6.0f);
    EXPECT_FLOAT_EQ(entry.getFrom().height, 1.0f);
    EXPECT_FLOAT_EQ(entry.getFrom().y, 0.5f);
    EXPECT_FLOAT_EQ(entry.getTo().width, 6.0f);

    // Stretch 256 / 6: the dash ends at 170.67, the gap runs to 256.
    const std::vector<std::uint8_t> bytes = row(*entry.getImage(), 0);
    EXPECT_EQ(bytes[0], 128) << "the dash's left edge";
    EXPECT_EQ(bytes[85], 128 + 85);
    EXPECT_EQ(bytes[170], 128) << "0.67 from the dash's right edge";
    EXPECT_LT(bytes[171], 128);
    const float right = 4.0f * 256.0f / 6.0f;
    EXPECT_EQ(bytes[200], static_cast<std::uint8_t>(128.0f - std::min(200.0f - right, 256.0f - 200.0f)));
    // The loop stops before column 170, whose distance of 0.67 is cut off and leaves exactly 128.
    for (std::size_t x = 1; x < 170; ++x) {
        EXPECT_GT(bytes[x], 128) << x;
    }
}

// If the empty dash still counted as an edge at 0, the first byte would be 128 as in the test
// above. Zeros throughout show that no edge is left to measure from, while the width still adds up
// to 2.
TEST(LineAtlas, ZeroLengthDashIsDroppedAndTheGapWrapsAround) {
    LineAtlas atlas;
    const DashPatternTexture& entry = atlas.findOrCreateDashPattern({0, 2}, {0, 2}, false);
    for (const std::uint8_t byte : row(*entry.getImage(), 0)) {
        ASSERT_EQ(byte, 0);
    }
    EXPECT_FLOAT_EQ(entry.getFrom().width, 2.0f);
}

TEST(LineAtlas, OddArrayStartsWithTheLastElementBeforeZero) {
    LineAtlas atlas;
    const DashPatternTexture& entry = atlas.findOrCreateDashPattern({1, 1, 1}, {1, 1, 1}, false);
    const std::vector<std::uint8_t> bytes = row(*entry.getImage(), 0);
    // Dashes of the first and last element merge across the seam: x = 0 lies inside a dash whose
    // left edge is at -2 × stretch, so the row repeats without a jump.
    EXPECT_GT(bytes[0], 128);
    // The texture repeats along the line, so column 255 is the left neighbour of column 0. A
    // difference of one is the ordinary step between neighbouring columns inside a dash.
    EXPECT_EQ(bytes[0], bytes[255] + 1);
}

TEST(LineAtlas, RoundCapsFromTwoArraysFillTwoBandsOfFifteenRows) {
    LineAtlas atlas;
    // Positions are fractions of the texture height and y is the middle of a band: 7.5 / 32 for
    // the first, (15 + 7.5) / 32 for the second. The widths are sums in dash units, so "to" has 1
    // + 3 = 4.
    const DashPatternTexture& entry = atlas.findOrCreateDashPattern({2, 1}, {1, 3}, true);
    ASSERT_NE(entry.getImage(), nullptr);
    EXPECT_EQ(entry.getSize(), (Size{256, 32}));
    EXPECT_FLOAT_EQ(entry.getFrom().height, 15.0f / 32.0f);
    EXPECT_FLOAT_EQ(entry.getFrom().y, 7.5f / 32.0f);
    EXPECT_FLOAT_EQ(entry.getTo().width, 4.0f);
    EXPECT_FLOAT_EQ(entry.getTo().y, 22.5f / 32.0f);
    const AlphaImage& image = *entry.getImage();
    // The "to" band starts at row 15 and the rows past both bands stay empty.
    EXPECT_NE(row(image, 15), std::vector<std::uint8_t>(256, 0));
    EXPECT_EQ(row(image, 30), std::vector<std::uint8_t>(256, 0));
    EXPECT_EQ(row(image, 31), std::vector<std::uint8_t>(256, 0));
    // Each band is symmetric about its middle row.
    EXPECT_EQ(row(image, 0), row(image, 14));
    EXPECT_EQ(row(image, 15), row(image, 29));
    // Rounded ends make the distance depend on the row, so the middle row differs from the
    // outermost one.
    EXPECT_NE(row(image, 7), row(image, 0));
}

TEST(LineAtlas, SameRequestReturnsTheSameEntryAndUploadsOnce) {
    test::RecordingBackend backend;
    LineAtlas atlas;
    // This reference is used again after another pattern has been added and after the upload, so
    // the atlas must not move its entries when it grows.
    DashPatternTexture& first = atlas.findOrCreateDashPattern({3, 1}, {3, 1}, false);
    DashPatternTexture& again = atlas.findOrCreateDashPattern({3, 1}, {3, 1}, false);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(atlas.size(), 1u);
    EXPECT_NE(&atlas.findOrCreateDashPattern({3, 1}, {3, 1}, true), &first) << "the cap belongs to the key";
    // Zero and negative zero are equal as numbers but differ in their bits, so a key made from the
    // raw bits alone would tell them apart.
    EXPECT_EQ(LineAtlas::dashPatternKey({0.0f, 1.0f}, {0.0f, 1.0f}, false),
              LineAtlas::dashPatternKey({-0.0f, 1.0f}, {-0.0f, 1.0f}, false));

    auto encoder = backend.context().createCommandEncoder();
    auto pass = encoder->createUploadPass("upload", backend.getDefaultRenderable());
    // The upload moves the entry from image to texture: getImage turns null, and getSize has to
    // give the same answer without it.
    atlas.upload(*pass);
    EXPECT_EQ(first.getImage(), nullptr);
    // Holding the pointer keeps this texture alive, so the comparison after the second upload
    // cannot be met by a new texture at the same address.
    const std::shared_ptr<gfx::Texture2D> texture = first.getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getFormat(), gfx::TexturePixelType::Alpha);
    EXPECT_EQ(texture->getSize(), (Size{256, 1}));
    EXPECT_EQ(first.getSize(), (Size{256, 1}));
    EXPECT_EQ(texture->getSamplerConfiguration().filter, gfx::TextureFilterType::Linear);
    EXPECT_EQ(texture->getSamplerConfiguration().wrapU, gfx::TextureWrapType::Repeat);
    EXPECT_EQ(texture->getSamplerConfiguration().wrapV, gfx::TextureWrapType::Clamp);
    atlas.upload(*pass);
    EXPECT_EQ(first.getTexture(), texture);
}

TEST(LineAtlas, UndrawableArraysGiveAnEmptyBandAndAWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The cases are no elements, one element, a sum of zero, and negative or non-finite lengths.
    // {0, 0} belongs here although {0, 2} does not, because a pattern of zero length cannot be
    // stretched over the image.
    const std::vector<std::vector<float>> cases = {{}, {3}, {0, 0}, {-1, 2}, {nan, 1}, {inf, 1}, {1, -inf}};
    for (const bool round : {false, true}) {
        for (const auto& dashes : cases) {
            // The log is set up before the request, since the warning comes while the pattern is
            // being drawn. A new atlas for each case keeps earlier entries out of it.
            test::LogLines log;
            LineAtlas atlas;
            const DashPatternTexture& entry = atlas.findOrCreateDashPattern(dashes, dashes, round);
            EXPECT_FLOAT_EQ(entry.getFrom().width, 0.0f);
            EXPECT_FLOAT_EQ(entry.getFrom().height, 0.0f);
            EXPECT_FLOAT_EQ(entry.getFrom().y, 0.0f);
            for (std::uint32_t y = 0; y < entry.getSize().height; ++y) {
                EXPECT_EQ(row(*entry.getImage(), y), std::vector<std::uint8_t>(256, 0));
            }
            EXPECT_TRUE(log.waitFor("line dasharray requires at least two elements"));
        }
    }
}
