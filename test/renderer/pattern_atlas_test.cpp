/*
 * Checks how patterns are packed into one atlas image and how that image reaches its texture. The
 * test patterns hold counted red bytes, so pixels read back show where a pattern landed and what
 * its border repeats. Adding and removing change the image in memory; upload() copies it to the
 * texture once an addition has made that necessary.
 */
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/renderer/pattern_atlas.hpp>
#include <vlr/style/image.hpp>

#include "support/recording_backend.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Red bytes 1, 2, ... row by row, opaque.
style::Image::Impl pattern(const std::string& id, Size size, std::uint8_t first = 1) {
    PremultipliedImage pixels(size);
    for (std::uint32_t i = 0; i < size.width * size.height; ++i) {
        // The cast wraps in larger patterns: with first 1, pixel 254 holds 255 and pixel 255 holds
        // 0. The tests that read pixels back use 2 by 2 patterns, which stay below that.
        pixels.data[i * 4] = static_cast<std::uint8_t>(first + i);
        pixels.data[i * 4 + 3] = 255;
    }
    return style::Image::Impl(id, std::move(pixels), 2.0f);
}

// The rectangle must lie inside the image, since nothing here checks its bounds.
std::vector<int> red(const PremultipliedImage& image, std::uint32_t x0, std::uint32_t y0, Size size) {
    std::vector<int> bytes;
    for (std::uint32_t y = y0; y < y0 + size.height; ++y) {
        for (std::uint32_t x = x0; x < x0 + size.width; ++x) {
            bytes.push_back(image.data[(std::size_t{y} * image.size.width + x) * 4]);
        }
    }
    return bytes;
}

} // namespace

// With one pixel of border on each side, 2 by 2 becomes 4 by 4, and the returned position includes
// the border.
TEST(PatternAtlas, APatternLandsInsideABorderThatRepeatsItsOppositeEdges) {
    PatternAtlas atlas;
    EXPECT_EQ(atlas.getPixelSize(), (Size{64, 64})) << "what the shaders divide by before any pattern";
    const auto position = atlas.addPattern(pattern("brick", {2, 2}));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->x, 0);
    EXPECT_EQ(position->y, 0);
    EXPECT_EQ(position->w, 4);
    EXPECT_EQ(position->h, 4);
    EXPECT_EQ(position->pixelRatio, 2.0f);
    EXPECT_EQ(atlas.getAtlasImage().size, (Size{64, 64}));
    // The pattern sits at (1, 1). Above it comes its bottom row, 3 4, and to its left its right
    // column, 2 4, so sampling just past an edge meets the next repeat. The corners stay 0.
    EXPECT_EQ(red(atlas.getAtlasImage(), 0, 0, {4, 4}), (std::vector<int>{0, 3, 4, 0, //
                                                                          2, 1, 2, 1, //
                                                                          4, 3, 4, 3, //
                                                                          0, 1, 2, 0}));
    EXPECT_EQ(atlas.getPattern("brick")->x, 0);
    EXPECT_FALSE(atlas.addPattern(pattern("brick", {3, 3}))) << "an id is added once";
    EXPECT_EQ(atlas.getPattern("brick")->w, 4);
    EXPECT_FALSE(atlas.getPattern("stone"));
}

TEST(PatternAtlas, ARemovedPatternLeavesCleanSpaceForTheNext) {
    PatternAtlas atlas;
    ASSERT_TRUE(atlas.addPattern(pattern("a", {2, 2})));
    const auto b = atlas.addPattern(pattern("b", {2, 2}, 50));
    ASSERT_TRUE(b);
    atlas.removePattern("a");
    atlas.removePattern("never added");
    EXPECT_FALSE(atlas.getPattern("a"));
    EXPECT_EQ(red(atlas.getAtlasImage(), 0, 0, {4, 4}), std::vector<int>(16, 0));

    const auto c = atlas.addPattern(pattern("c", {2, 2}, 90));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->x, 0) << "the freed bin is taken again";
    EXPECT_EQ(c->y, 0);
    // Writing c into the freed bin must not touch its neighbour, whose inner pixels still count
    // from 50.
    EXPECT_EQ(red(atlas.getAtlasImage(), b->x + 1, b->y + 1, {2, 2}), (std::vector<int>{50, 51, 52, 53}));
}

TEST(PatternAtlas, TheImageGrowsWithThePackerUpToTheLargestTexture) {
    PatternAtlas atlas;
    atlas.setMaxSize(128);
    const auto small = atlas.addPattern(pattern("small", {2, 2}));
    // With its border this is 72 by 12, wider than the initial 64, so the atlas has to grow.
    const auto large = atlas.addPattern(pattern("large", {70, 10}));
    ASSERT_TRUE(small);
    ASSERT_TRUE(large);
    EXPECT_EQ(atlas.getPixelSize(), (Size{128, 64}));
    EXPECT_EQ(atlas.getAtlasImage().size, (Size{128, 64}));
    EXPECT_EQ(red(atlas.getAtlasImage(), 1, 1, {2, 2}), (std::vector<int>{1, 2, 3, 4})) << "kept as it grew";

    EXPECT_FALSE(atlas.addPattern(pattern("wide", {127, 1}))) << "129 pixels with its border";
    EXPECT_EQ(atlas.getPixelSize(), (Size{128, 64}));
    // Forty patterns of 22 by 22 with borders need 19360 pixels, but 128 by 128 has 16384, so some
    // additions must fail. Their results are ignored because the final size is what counts here.
    for (int i = 0; i < 40; ++i) {
        atlas.addPattern(pattern("tile" + std::to_string(i), {20, 20}));
    }
    EXPECT_EQ(atlas.getPixelSize(), (Size{128, 128})) << "never past the largest texture";
}

TEST(PatternAtlas, UploadMakesTheTextureOnceAndWritesOnlyWhatChanged) {
    test::RecordingBackend backend;
    auto encoder = backend.getContext().createCommandEncoder();
    auto pass = encoder->createUploadPass("upload", backend.getDefaultRenderable());

    PatternAtlas atlas;
    atlas.upload(*pass);
    EXPECT_EQ(atlas.getAtlasTexture(), nullptr) << "nothing to hold yet";

    atlas.addPattern(pattern("brick", {2, 2}));
    atlas.upload(*pass);
    const auto texture = atlas.getAtlasTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getSize(), (Size{64, 64}));
    EXPECT_EQ(test::recordedCounts(*texture).uploads, 1u);
    // Row 1, column 1 of an image 64 pixels wide is pixel 65, at four bytes each.
    EXPECT_EQ(test::recordedPixels(*texture)[(64 + 1) * 4], 1) << "the pattern at (1, 1)";

    atlas.upload(*pass);
    EXPECT_EQ(test::recordedCounts(*texture).uploads, 1u) << "no change, no texture work";

    atlas.removePattern("brick");
    atlas.upload(*pass);
    EXPECT_EQ(test::recordedCounts(*texture).uploads, 1u) << "a removal waits for the next change";
    // With its border this takes 82 pixels, more than the 64 there are; the width of 164 expected
    // below is twice that. The pending removal goes out with the same upload, so the count rises
    // by one.
    atlas.addPattern(pattern("stone", {80, 2}));
    atlas.upload(*pass);
    EXPECT_EQ(atlas.getAtlasTexture(), texture);
    EXPECT_EQ(test::recordedCounts(*texture).uploads, 2u);
    EXPECT_EQ(texture->getSize(), (Size{164, 64})) << "the texture follows the image";
}
