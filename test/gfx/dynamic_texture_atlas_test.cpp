/*
 * Follows glyphs and images from upload to the bytes of a recorded texture. An upload places a
 * tile's set in a single texture, queues the pixels of new regions and returns the texture, the
 * region handles and the positions. The queue reaches the texture in uploadPending, so pixels are
 * read only after that call. Regions are found again by key and counted by reference, so the
 * handles of each upload have to be given back before a region is free. A set that does not fit
 * moves to a larger texture, up to the atlas's largest side.
 */
#include <vlr/gfx/dynamic_texture.hpp>
#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/style/image.hpp>
#include <vlr/util/event.hpp>
#include <vlr/util/logging.hpp>

#include "support/log_lines.hpp"
#include "support/recording_backend.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace vlr;
using gfx::DynamicTexture;
using gfx::DynamicTextureAtlas;
using gfx::TextureHandle;

namespace {

// A glyph whose bitmap holds one value throughout, so a single pixel read back tells which glyph
// it came from.
Immutable<Glyph> glyph(GlyphID id, Size size, std::uint8_t value) {
    auto made = std::make_shared<Glyph>();
    made->id = id;
    made->bitmap = AlphaImage(size);
    for (std::size_t i = 0; i < made->bitmap.bytes(); ++i) {
        made->bitmap.data[i] = value;
    }
    // The last value is the advance, which a test below expects as 3.
    made->metrics = {size.width, size.height, 1, -2, 3};
    return made;
}

// Pixels (x, y) of red x + 10 * y + 1 and opaque.
PremultipliedImage numbered(Size size, std::uint8_t blue = 0) {
    PremultipliedImage image(size);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            std::uint8_t* pixel = image.data.get() + (y * size.width + x) * 4;
            // Starts at 1 so that a red byte of 0 can only mean a pixel the image did not cover. A
            // 2 x 2 image holds 1 and 2 above 11 and 12.
            pixel[0] = static_cast<std::uint8_t>(x + 10 * y + 1);
            pixel[2] = blue;
            pixel[3] = 255;
        }
    }
    return image;
}

Immutable<style::Image::Impl> styleImage(const std::string& id, PremultipliedImage pixels) {
    return makeImmutable<style::Image::Impl>(id, std::move(pixels), 1.0f);
}

// Gives each test a fresh recording backend and its context, along with a way to read single
// pixels back.
class DynamicTextureAtlasTest : public ::testing::Test {
protected:
    // The texture's pixel at (x, y): its red byte for an RGBA texture, its only byte otherwise.
    static std::uint8_t pixel(const DynamicTexture& texture, std::uint32_t x, std::uint32_t y,
                              std::size_t byte = 0) {
        // These are the recorded bytes of the texture, so uploadPending must have run first. The
        // at() below throws for a position outside them instead of reading past the end.
        const auto& pixels = test::recordedPixels(*texture.getTexture());
        const std::size_t stride = texture.bytesPerPixel();
        return pixels.at((std::size_t{y} * texture.getSize().width + x) * stride + byte);
    }

    test::RecordingBackend backend;
    // Taken from backend, which has to be declared first because members are initialised in the
    // order of their declaration.
    gfx::Context& context = backend.getContext();
};

} // namespace

TEST_F(DynamicTextureAtlasTest, APatternSitsInARegionFourLargerWithItsEdgesRepeatedAroundIt) {
    DynamicTextureAtlas atlas(context, 4096);
    const auto placed = atlas.uploadIconsAndPatterns({{"dot", styleImage("dot", numbered({2, 2}))}},
                                                     {{"brick", styleImage("brick", numbered({2, 2}))}}, {});
    ASSERT_EQ(placed.textureHandles.size(), 2u);
    // Icons are placed before patterns, so handle 0 is the dot and handle 1 the brick.
    const TextureHandle& region = placed.textureHandles[1];
    // The 2 x 2 image has two extra pixels on each side: 2 + 2 * 2 = 6.
    EXPECT_EQ(region.w, 6);
    EXPECT_EQ(region.h, 6);
    ASSERT_EQ(placed.patternPositions.count("brick"), 1u);
    const ImagePosition& position = placed.patternPositions.at("brick");
    EXPECT_EQ(position.x - region.x, 1);
    EXPECT_EQ(position.y - region.y, 1);
    // The position covers the image and one pixel around it, 2 + 2 * 1 = 4, and so starts one
    // pixel inside the region.
    EXPECT_EQ(position.w, 4);
    EXPECT_EQ(position.h, 4);

    const DynamicTexture& texture = *placed.dynamicTexture;
    EXPECT_EQ(texture.getSize(), (Size{512, 512}));
    placed.dynamicTexture->uploadPending();
    // Red bytes of the region: the image (1 2 / 11 12) at (2, 2) with its wrapped border.
    const std::array<std::array<std::uint8_t, 6>, 6> expected{{
        {0, 0, 0, 0, 0, 0},
        {0, 0, 11, 12, 0, 0},
        {0, 2, 1, 2, 1, 0},
        {0, 12, 11, 12, 11, 0},
        {0, 0, 1, 2, 0, 0},
        {0, 0, 0, 0, 0, 0},
    }};
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            EXPECT_EQ(pixel(texture, region.x + x, region.y + y), expected[y][x]) << x << ", " << y;
        }
    }

    // The icon of the same pixels has no border.
    const TextureHandle& icon = placed.textureHandles[0];
    // Just above the icon's first pixel, where the pattern has a repeated edge, the icon's region
    // is empty.
    EXPECT_EQ(pixel(texture, icon.x + 2, icon.y + 1), 0);
    EXPECT_EQ(pixel(texture, icon.x + 1, icon.y + 2), 0);
    EXPECT_EQ(pixel(texture, icon.x + 2, icon.y + 2), 1);
    EXPECT_EQ(placed.iconPositions.at("dot").pixelRatio, 1.0f);
}

TEST_F(DynamicTextureAtlasTest, TilesWithTheSameGlyphsShareRegionsAndOnlyTheFirstQueuesPixels) {
    DynamicTextureAtlas atlas(context, 4096);
    const GlyphMap glyphs{{7, {{65, glyph(65, {10, 12}, 200)}, {66, glyph(66, {8, 8}, 100)}}}};

    const auto first = atlas.uploadGlyphs(glyphs);
    ASSERT_EQ(first.textureHandles.size(), 2u);
    ASSERT_NE(first.dynamicTexture, nullptr);
    EXPECT_EQ(first.dynamicTexture->getPixelFormat(), gfx::TexturePixelType::Alpha);
    // One queued upload for each of the two glyphs.
    EXPECT_EQ(first.dynamicTexture->pendingUploads(), 2u);
    const GlyphPosition& a = first.glyphPositions.at(7).at(65);
    EXPECT_EQ(a.w, 12) << "the bitmap with one pixel of padding";
    EXPECT_EQ(a.h, 14);
    // The region has one more pixel of padding outside the position, so a 10 x 12 glyph takes a
    // region of 14 x 16.
    EXPECT_EQ(a.x, first.textureHandles[0].x + 1);
    EXPECT_EQ(a.metrics.advance, 3u);

    first.dynamicTexture->uploadPending();
    EXPECT_EQ(first.dynamicTexture->pendingUploads(), 0u);
    // The bitmap starts one pixel inside the position, and the position's own corner is padding
    // and stays 0.
    EXPECT_EQ(pixel(*first.dynamicTexture, a.x + 1, a.y + 1), 200);
    EXPECT_EQ(pixel(*first.dynamicTexture, a.x, a.y), 0);

    const auto second = atlas.uploadGlyphs(glyphs);
    EXPECT_EQ(second.dynamicTexture, first.dynamicTexture);
    // Equal handles mean that the second tile was given the same regions, each now with two
    // references.
    EXPECT_EQ(second.textureHandles, first.textureHandles);
    EXPECT_EQ(second.dynamicTexture->pendingUploads(), 0u) << "the region already has its pixels";
    EXPECT_EQ(second.dynamicTexture->usedRegions(), 2);

    // Gives back the first tile's references only. Each upload needs its own removal, even when
    // the handles are equal.
    atlas.removeTextures(first.textureHandles, first.dynamicTexture);
    EXPECT_EQ(atlas.getTextures().size(), 1u) << "the second tile still holds the regions";
    EXPECT_EQ(second.dynamicTexture->usedRegions(), 2);
    atlas.removeTextures(second.textureHandles, second.dynamicTexture);
    EXPECT_TRUE(atlas.getTextures().empty());
    // The atlas has dropped the texture by now; the pointer in second keeps it alive for this
    // check.
    EXPECT_EQ(second.dynamicTexture->usedRegions(), 0);
}

TEST_F(DynamicTextureAtlasTest, AGlyphSetTooLargeForTheFirstTextureMovesToOneTwiceAsLarge) {
    DynamicTextureAtlas atlas(context, 4096);
    // Regions of 254 x 254: four fit 512 x 512, the fifth does not.
    FontStackGlyphs large;
    for (GlyphID id = 1; id <= 5; ++id) {
        large.emplace(id, glyph(id, {250, 250}, static_cast<std::uint8_t>(id)));
    }
    const auto placed = atlas.uploadGlyphs({{1, large}});
    ASSERT_NE(placed.dynamicTexture, nullptr);
    // Two regions side by side take 508 of 512 pixels, so a row of three cannot fit. At 1024 there
    // is room for four in a row, and the whole set moves there instead of being split.
    EXPECT_EQ(placed.dynamicTexture->getSize(), (Size{1024, 1024}));
    EXPECT_EQ(placed.glyphPositions.at(1).size(), 5u);
    EXPECT_EQ(placed.dynamicTexture->usedRegions(), 5);
    ASSERT_EQ(atlas.getTextures().size(), 1u) << "the 512 x 512 texture gave its regions back and went";
    EXPECT_EQ(atlas.getTextures().front(), placed.dynamicTexture);

    // A later set that fits goes into the texture there is.
    const auto small = atlas.uploadGlyphs({{2, {{9, glyph(9, {4, 4}, 1)}}}});
    EXPECT_EQ(small.dynamicTexture, placed.dynamicTexture);
    EXPECT_EQ(atlas.getTextures().size(), 1u);
}

TEST_F(DynamicTextureAtlasTest, TexturesStopAtTheLargestSideAndWhatDoesNotFitThereIsLeftOutOnce) {
    EXPECT_EQ(DynamicTextureAtlas(context, 100000).getMaxTextureSize(), 65535u) << "positions are 16-bit";
    EXPECT_EQ(DynamicTextureAtlas(context, 0).getMaxTextureSize(), 2048u)
        << "what every GL ES 3 device takes";
    EXPECT_EQ(DynamicTextureAtlas(context, 300).getMaxTextureSize(), 300u);

    test::LogLines log;
    // Between 508 and 762, so two regions fit along each side but not three: four glyphs of this
    // size find room and the fifth does not.
    DynamicTextureAtlas atlas(context, 600);
    FontStackGlyphs large;
    for (GlyphID id = 1; id <= 5; ++id) {
        large.emplace(id, glyph(id, {250, 250}, 1));
    }
    // Larger than the largest texture on its own.
    large.emplace(6, glyph(6, {700, 10}, 1));
    // The second round leaves out the same glyphs again, to show that the warning is not repeated
    // for each tile.
    for (int tile = 0; tile < 2; ++tile) {
        const auto placed = atlas.uploadGlyphs({{1, large}});
        ASSERT_NE(placed.dynamicTexture, nullptr);
        EXPECT_EQ(placed.dynamicTexture->getSize(), (Size{600, 600}));
        // Of six glyphs, one of the five squares and the wide one are left out; the others are
        // still placed.
        EXPECT_EQ(placed.textureHandles.size(), 4u);
        EXPECT_EQ(placed.glyphPositions.at(1).size(), 4u);
        EXPECT_EQ(placed.glyphPositions.at(1).count(6), 0u);
        for (const auto& [id, position] : placed.glyphPositions.at(1)) {
            EXPECT_LE(position.x + position.w, 600);
            EXPECT_LE(position.y + position.h, 600);
        }
    }
    const std::string said =
        "The texture atlas has no room for 2 glyphs of a tile in 600 x 600 pixels; they are "
        "not drawn";
    ASSERT_TRUE(log.waitFor(said));
    // A later line to wait for, which gives a repeated warning time to arrive before the lines are
    // counted.
    Log::Warning(Event::General, "after the second tile");
    ASSERT_TRUE(log.waitFor("after the second tile"));
    EXPECT_EQ(log.with("The texture atlas has no room").size(), 1u);
    EXPECT_EQ(atlas.getTextures().size(), 2u) << "each tile's set went into a texture of its own";
}

TEST_F(DynamicTextureAtlasTest, RegionsAreKeyedByWhatTheyHoldNotByANumberMadeOfIt) {
    DynamicTextureAtlas atlas(context, 4096);
    // Under a key of trunc(sqrt(font-stack hash) / 2 + glyph id), these two would meet at 66.
    const auto placed =
        atlas.uploadGlyphs({{0, {{66, glyph(66, {4, 4}, 10)}}}, {4, {{65, glyph(65, {4, 4}, 20)}}}});
    // With such a key, sqrt(0) / 2 + 66 and sqrt(4) / 2 + 65 both give 66, and the second glyph
    // would have shared the first one's region.
    ASSERT_EQ(placed.textureHandles.size(), 2u);
    EXPECT_NE(placed.textureHandles[0].id, placed.textureHandles[1].id);
    placed.dynamicTexture->uploadPending();
    const GlyphPosition& a = placed.glyphPositions.at(0).at(66);
    const GlyphPosition& b = placed.glyphPositions.at(4).at(65);
    EXPECT_EQ(pixel(*placed.dynamicTexture, a.x + 1, a.y + 1), 10);
    EXPECT_EQ(pixel(*placed.dynamicTexture, b.x + 1, b.y + 1), 20);

    // An image replaced in place has a new version; a tile placing it gets the new pixels.
    const auto before =
        atlas.uploadIconsAndPatterns({{"sign", styleImage("sign", numbered({3, 3}))}}, {}, {});
    // Empties the queue, so the one upload counted further down can only be the renewed image.
    before.dynamicTexture->uploadPending();
    // The last argument maps an image id to its version. Size and red bytes are the same as
    // before, and the blue of 77 marks the new pixels.
    const auto after =
        atlas.uploadIconsAndPatterns({{"sign", styleImage("sign", numbered({3, 3}, 77))}}, {}, {{"sign", 1}});
    ASSERT_EQ(after.dynamicTexture, before.dynamicTexture);
    ASSERT_EQ(after.textureHandles.size(), 1u);
    // The version is part of what tells regions apart, so the same id with a new version takes a
    // new region.
    EXPECT_NE(after.textureHandles[0].id, before.textureHandles[0].id);
    EXPECT_EQ(after.iconPositions.at("sign").version, 1u);
    EXPECT_EQ(after.dynamicTexture->pendingUploads(), 1u);
    after.dynamicTexture->uploadPending();
    const ImagePosition& old = before.iconPositions.at("sign");
    const ImagePosition& renewed = after.iconPositions.at("sign");
    // Byte 2 is blue, and the offset of one skips the border inside the position.
    EXPECT_EQ(pixel(*after.dynamicTexture, renewed.x + 1, renewed.y + 1, 2), 77);
    EXPECT_EQ(pixel(*after.dynamicTexture, old.x + 1, old.y + 1, 2), 0) << "the earlier tile keeps its own";
}

TEST_F(DynamicTextureAtlasTest, NothingToPlaceTakesAPlaceholderAndBitmaplessGlyphsATextureOfTheAtlas) {
    DynamicTextureAtlas atlas(context, 4096);
    const auto none = atlas.uploadGlyphs({});
    ASSERT_NE(none.dynamicTexture, nullptr);
    EXPECT_EQ(none.dynamicTexture->getSize(), (Size{1, 1}));
    EXPECT_EQ(none.dynamicTexture->getPixelFormat(), gfx::TexturePixelType::Alpha);
    EXPECT_TRUE(none.textureHandles.empty());
    // The same pointer again: a placeholder is kept and shared by later uploads that place
    // nothing.
    EXPECT_EQ(atlas.uploadGlyphs({}).dynamicTexture, none.dynamicTexture) << "made once";
    const auto noImages = atlas.uploadIconsAndPatterns({}, {}, {});
    EXPECT_EQ(noImages.dynamicTexture->getPixelFormat(), gfx::TexturePixelType::RGBA);
    EXPECT_EQ(noImages.dynamicTexture->getSize(), (Size{1, 1}));
    EXPECT_TRUE(atlas.getTextures().empty()) << "placeholders are not the atlas's textures";
    // A tile with nothing placed is released like any other. The call has to accept an empty list
    // of handles and a texture that is not in the atlas's own list.
    atlas.removeTextures({}, none.dynamicTexture);

    auto space = std::make_shared<Glyph>();
    space->id = 32;
    // A space, and an id the ranges do not have.
    const auto blank = atlas.uploadGlyphs({{1, {{32, space}, {33, std::nullopt}}}});
    EXPECT_TRUE(blank.glyphPositions.empty());
    EXPECT_TRUE(blank.textureHandles.empty());
    ASSERT_NE(blank.dynamicTexture, nullptr);
    // Glyphs were asked for, even though none has pixels, so the result is a texture of the usual
    // first size and not the 1 x 1 placeholder.
    EXPECT_EQ(blank.dynamicTexture->getSize(), (Size{512, 512}));
    EXPECT_EQ(atlas.getTextures().size(), 1u);
}

// Works on one texture directly, without an atlas, to show how references, queued pixels and keys
// end together.
TEST(DynamicTexture, ARegionIsFreedWithItsLastReferenceAndItsQueuedPixelsWithIt) {
    test::RecordingBackend backend;
    DynamicTexture texture(backend.getContext(), {16, 16}, gfx::TexturePixelType::RGBA);
    // A 4 x 4 image at four bytes a pixel, 64 bytes.
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 9);
    const gfx::TextureRegionKey key = gfx::ImageRegionKey{"a", 0, false, {4, 4}};
    const auto first = texture.addImage(pixels.data(), {4, 4}, key);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->needsUpload) << "its pixels are queued";
    // Finds the region under the same key and adds a reference to it. No second region is taken,
    // and the caller has no pixels to supply.
    const auto second = texture.reserveSize({4, 4}, key);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->needsUpload);
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(texture.usedRegions(), 1);

    texture.removeTexture(*first);
    // One reference is left, so the region and its queued pixels both stay.
    EXPECT_EQ(texture.pendingUploads(), 1u);
    texture.removeTexture(*second);
    EXPECT_EQ(texture.usedRegions(), 0);
    EXPECT_EQ(texture.pendingUploads(), 0u) << "a freed region's pixels are not uploaded";
    // The handle is out of date by now. Releasing it again must not push the count below zero.
    texture.removeTexture(*second);
    EXPECT_EQ(texture.usedRegions(), 0) << "a second release changes nothing";

    const auto again = texture.reserveSize({4, 4}, key);
    ASSERT_TRUE(again);
    // The released region's pixels never reached the texture, so whoever reserves the key again
    // has to supply them.
    EXPECT_TRUE(again->needsUpload) << "the key was forgotten with its region";
    // One pixel wider than the 16 x 16 texture, so no region is returned.
    EXPECT_FALSE(texture.reserveSize({17, 1}, gfx::ImageRegionKey{"b", 0, false, {17, 1}}));

    // Nothing is queued at this point, yet the texture exists after the call, and a further call
    // does not create it again.
    texture.uploadPending();
    EXPECT_EQ(test::recordedCounts(*texture.getTexture()).creates, 1u);
    texture.uploadPending();
    EXPECT_EQ(test::recordedCounts(*texture.getTexture()).creates, 1u) << "made once";
}
