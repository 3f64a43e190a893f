#include <vlr/text/local_glyph_rasterizer.hpp>
#include <vlr/util/distance_transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string cjkFamily = "WenQuanYi Zen Hei";

TEST(LocalGlyphRasterizer, DrawsOnlyCJKWithALocalFamily) {
    struct Case {
        vlr::GlyphID id;
        bool withFamily;
    };
    const Case cases[] = {
        {0x4E2D, true},  // CJK ideograph
        {0x3042, true},  // Hiragana
        {0x30A2, true},  // Katakana
        {0xD55C, true},  // Hangul syllable
        {0x0041, false}, // in the font, but Latin is downloaded
        {0x3000, false}, // ideographic space: punctuation block
        {0xAC00 - 1, false},
    };
    vlr::LocalGlyphRasterizer withFamily(cjkFamily);
    vlr::LocalGlyphRasterizer without;
    for (const auto& c : cases) {
        EXPECT_EQ(withFamily.canRasterizeGlyph({"Noto Sans"}, c.id), c.withFamily) << std::hex << c.id;
        EXPECT_FALSE(without.canRasterizeGlyph({"Noto Sans"}, c.id)) << std::hex << c.id;
    }
}

TEST(LocalGlyphRasterizer, WithoutAFamilyTheGlyphIsEmpty) {
    vlr::LocalGlyphRasterizer rasterizer;
    const auto glyph = rasterizer.rasterizeGlyph({}, 0x4E2D);
    EXPECT_EQ(glyph.id, 0x4E2Du);
    EXPECT_EQ(glyph.metrics, vlr::GlyphMetrics{});
    EXPECT_FALSE(glyph.bitmap.valid());
}

TEST(LocalGlyphRasterizer, CJKGlyphHasSaneMetricsAndDistanceField) {
    vlr::LocalGlyphRasterizer rasterizer(cjkFamily);
    const auto glyph = rasterizer.rasterizeGlyph({"Noto Sans"}, 0x4E2D);
    EXPECT_EQ(glyph.id, 0x4E2Du);
    EXPECT_EQ(glyph.metrics.left, 3);
    EXPECT_EQ(glyph.metrics.top, -8);
    EXPECT_EQ(glyph.metrics.width, glyph.metrics.advance);
    // A full-width ideograph at 24 pixels.
    EXPECT_GE(glyph.metrics.advance, 20u);
    EXPECT_LE(glyph.metrics.advance, 28u);
    EXPECT_GE(glyph.metrics.height, 20u);
    EXPECT_LE(glyph.metrics.height, 40u);
    ASSERT_EQ(glyph.bitmap.size, (vlr::Size{24, glyph.metrics.height}));

    const auto* begin = glyph.bitmap.data.get();
    const auto* end = begin + glyph.bitmap.bytes();
    const auto inked = std::count_if(begin, end, [](std::uint8_t a) { return a > 128; });
    EXPECT_GT(inked, 20);
    EXPECT_LT(inked, static_cast<long>(glyph.bitmap.bytes() / 2));

    // 中 has a vertical stroke through the middle column, and nothing below the baseline area.
    const auto at = [&](const vlr::AlphaImage& image, std::uint32_t x, std::uint32_t y) {
        return image.data[y * image.size.width + x];
    };
    int middleColumnInk = 0;
    for (std::uint32_t y = 0; y < glyph.bitmap.size.height; ++y) {
        middleColumnInk =
            std::max<int>(middleColumnInk, std::max({at(glyph.bitmap, 10, y), at(glyph.bitmap, 11, y),
                                                     at(glyph.bitmap, 12, y), at(glyph.bitmap, 13, y)}));
    }
    EXPECT_GT(middleColumnInk, 200);

    const auto sdf = vlr::util::glyphDistanceTransform(glyph.bitmap, 8, 0.25);
    ASSERT_EQ(sdf.size, glyph.bitmap.size);
    // Ink stays above the edge value, the far corners fall below it, and the field is smooth:
    // across an edge neighbours differ by at most two pixels' worth of distance (255 / 8 each).
    for (std::uint32_t y = 0; y < sdf.size.height; ++y) {
        for (std::uint32_t x = 0; x < sdf.size.width; ++x) {
            if (at(glyph.bitmap, x, y) == 255) {
                EXPECT_GE(at(sdf, x, y), 191) << x << "," << y;
            }
            if (x + 1 < sdf.size.width) {
                EXPECT_LE(std::abs(at(sdf, x, y) - at(sdf, x + 1, y)), 64) << x << "," << y;
            }
        }
    }
    EXPECT_LT(at(sdf, 0, sdf.size.height - 1), 191);
    EXPECT_LT(at(sdf, 23, sdf.size.height - 1), 191);
}

} // namespace
