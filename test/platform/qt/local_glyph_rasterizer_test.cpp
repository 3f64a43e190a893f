/*
 * Tests drawing of CJK glyphs from a font installed on the machine, from the decision whether a
 * glyph is drawn locally to its storage as a distance field. The first tests ask the rasterizer
 * which glyphs it accepts, then inspect the metrics, ink and distance field of one ideograph. The
 * last one places rasterizers inside glyph managers: a glyph that can be drawn is answered without
 * a request, and one that cannot is fetched by range. It swaps the current scheduler for a manual
 * one and puts the previous one back at the end.
 */
#include "actor/manual_scheduler.hpp"
#include "storage/fake_file_source.hpp"

#include <vlr/text/glyph_manager.hpp>
#include <vlr/text/glyph_requestor.hpp>
#include <vlr/text/local_glyph_rasterizer.hpp>
#include <vlr/util/distance_transform.hpp>

#include <QChar>
#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The tests that draw glyphs need this family installed.
const std::string cjkFamily = "WenQuanYi Zen Hei";

TEST(LocalGlyphRasterizer, DrawsOnlyCJKWithALocalFamily) {
    struct Case {
        vlr::GlyphID id;
        bool withFamily;
    };
    // The last entry is the code point just before the Hangul syllables begin, which guards the
    // lower edge of that range.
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
        // With no family named, even the ideographs must be refused.
        EXPECT_FALSE(without.canRasterizeGlyph({"Noto Sans"}, c.id)) << std::hex << c.id;
    }
}

TEST(LocalGlyphRasterizer, OnlyTheNamedFamilyItselfCounts) {
    // Qt's own check answers for a fallback font that holds the ideograph, or for a substitute of a
    // family that is not installed.
    for (const char* family : {"DejaVu Sans", "No Such Family Installed"}) {
        QFont font{QString::fromLatin1(family)};
        font.setPixelSize(24);
        // This is the precondition that gives the test its meaning: Qt claims to have the
        // character, so a rasterizer that trusted this answer would accept the glyphs below.
        ASSERT_TRUE(QFontMetrics(font).inFont(QChar(0x4E2D))) << family;

        vlr::LocalGlyphRasterizer rasterizer(std::string{family});
        for (const vlr::GlyphID id : {0x4E2D, 0x3042, 0xD55C}) {
            EXPECT_FALSE(rasterizer.canRasterizeGlyph({"Noto Sans"}, id)) << family << " " << std::hex << id;
        }
    }
    // Any case of the installed name.
    vlr::LocalGlyphRasterizer rasterizer(std::string{"wenquanyi zen hei"});
    EXPECT_TRUE(rasterizer.canRasterizeGlyph({"Noto Sans"}, 0x4E2D));
}

TEST(LocalGlyphRasterizer, WithoutAFamilyTheGlyphIsEmpty) {
    vlr::LocalGlyphRasterizer rasterizer;
    const auto glyph = rasterizer.rasterizeGlyph({}, 0x4E2D);
    EXPECT_EQ(glyph.id, 0x4E2Du);
    EXPECT_EQ(glyph.metrics, vlr::GlyphMetrics{});
    // The result still carries the requested id, but callers have to check the bitmap before they
    // read it.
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
    // The bitmap is always compared with a width of 24, while its height follows the metrics. The
    // index arithmetic below depends on this size.
    ASSERT_EQ(glyph.bitmap.size, (vlr::Size{24, glyph.metrics.height}));

    const auto* begin = glyph.bitmap.data.get();
    const auto* end = begin + glyph.bitmap.bytes();
    // Counts pixels more than half covered: some must exist, but fewer than half, which excludes
    // both a blank and a solid box.
    const auto inked = std::count_if(begin, end, [](std::uint8_t a) { return a > 128; });
    EXPECT_GT(inked, 20);
    EXPECT_LT(inked, static_cast<long>(glyph.bitmap.bytes() / 2));

    // 中 has a vertical stroke through the middle column, and nothing below the baseline area.
    const auto at = [&](const vlr::AlphaImage& image, std::uint32_t x, std::uint32_t y) {
        // One byte a pixel, stored row after row with no padding.
        return image.data[y * image.size.width + x];
    };
    int middleColumnInk = 0;
    for (std::uint32_t y = 0; y < glyph.bitmap.size.height; ++y) {
        // Takes the strongest pixel of four middle columns over all rows, so the stroke may sit a
        // column or two to either side.
        middleColumnInk =
            std::max<int>(middleColumnInk, std::max({at(glyph.bitmap, 10, y), at(glyph.bitmap, 11, y),
                                                     at(glyph.bitmap, 12, y), at(glyph.bitmap, 13, y)}));
    }
    EXPECT_GT(middleColumnInk, 200);

    // A radius of 8 and a cutoff of 0.25 put the outline at 255 * (1 - 0.25) = 191.25, hence 191
    // below. Two pixels of distance are 2 * 255 / 8 = 63.75, hence the limit of 64.
    const auto sdf = vlr::util::glyphDistanceTransform(glyph.bitmap, 8, 0.25);
    ASSERT_EQ(sdf.size, glyph.bitmap.size);
    // Ink stays above the edge value, the far corners fall below it, and the field is smooth:
    // across an edge neighbours differ by at most two pixels' worth of distance (255 / 8 each).
    for (std::uint32_t y = 0; y < sdf.size.height; ++y) {
        for (std::uint32_t x = 0; x < sdf.size.width; ++x) {
            if (at(glyph.bitmap, x, y) == 255) {
                EXPECT_GE(at(sdf, x, y), 191) << x << "," << y;
            }
            // The last column has no right neighbour; without this test the read would run into
            // the next row.
            if (x + 1 < sdf.size.width) {
                // The bytes are promoted to int before the subtraction, so a negative difference
                // does not wrap.
                EXPECT_LE(std::abs(at(sdf, x, y) - at(sdf, x + 1, y)), 64) << x << "," << y;
            }
        }
    }
    EXPECT_LT(at(sdf, 0, sdf.size.height - 1), 191);
    EXPECT_LT(at(sdf, 23, sdf.size.height - 1), 191);
}

// Keeps every answer it is given, so a test can tell from the count whether and when glyphs were
// delivered.
class Answers final : public vlr::GlyphRequestor {
public:
    void onGlyphsAvailable(vlr::GlyphMap glyphs_, vlr::FontFaceRuns) override {
        glyphs.push_back(std::move(glyphs_));
    }
    std::vector<vlr::GlyphMap> glyphs;
};

TEST(LocalGlyphRasterizer, TheGlyphManagerStoresTheDistanceFieldOfALocalGlyph) {
    auto render = std::make_shared<vlr::test::ManualScheduler>();
    // Remembered so that later tests in the same process get their own scheduler back.
    vlr::Scheduler* previous = vlr::Scheduler::getCurrent(false);
    vlr::Scheduler::setCurrent(render.get());
    {
        vlr::test::FakeFileSource fileSource{"glyphs", [](const vlr::Resource&) { return true; }};
        const vlr::FontStack stack{"Noto Sans"};
        vlr::GlyphManager local(std::make_unique<vlr::LocalGlyphRasterizer>(cjkFamily));
        vlr::GlyphManager dejaVu(std::make_unique<vlr::LocalGlyphRasterizer>(std::string{"DejaVu Sans"}));
        local.setURL("https://glyphs.test/{fontstack}/{range}.pbf");
        dejaVu.setURL("https://glyphs.test/{fontstack}/{range}.pbf");
        Answers answers;

        local.requestGlyphs(answers, vlr::GlyphDependencies{{{stack, {0x4E2D}}}, {}}, fileSource);
        // No scheduler task has been run yet, so the answer came from inside requestGlyphs,
        // without touching the file source.
        EXPECT_TRUE(fileSource.requested().empty());
        ASSERT_EQ(answers.glyphs.size(), 1u);
        // Answers are keyed by the hash of the font stack and then by glyph id.
        const auto& glyph = **answers.glyphs[0].at(vlr::FontStackHasher()(stack)).at(0x4E2D);
        vlr::LocalGlyphRasterizer rasterizer(cjkFamily);
        const auto drawn = rasterizer.rasterizeGlyph(stack, 0x4E2D);
        EXPECT_EQ(glyph.metrics, drawn.metrics);
        // The glyph is drawn again and transformed with the same radius and cutoff, so the manager
        // must store the field and not the raw coverage.
        EXPECT_EQ(glyph.bitmap, vlr::util::glyphDistanceTransform(drawn.bitmap, 8, 0.25));

        // A family without the ideograph has it fetched with its range.
        dejaVu.requestGlyphs(answers, vlr::GlyphDependencies{{{stack, {0x4E2D}}}, {}}, fileSource);
        ASSERT_EQ(fileSource.requested().size(), 1u);
        // Ranges hold 256 code points. 0x4E2D is 20013, and 20013 / 256 rounds down to 78, so the
        // range runs from 78 * 256 = 19968 to 20223. The space in the font name is
        // percent-encoded.
        EXPECT_EQ(fileSource.requested()[0].url, "https://glyphs.test/Noto%20Sans/19968-20223.pbf");
        // The fetched glyph has not been answered yet, so the count stays at the one local answer.
        EXPECT_EQ(answers.glyphs.size(), 1u);
    }
    // The managers and the file source are gone by now, so tasks still queued run without them,
    // while this scheduler is still the current one.
    render->runAll();
    vlr::Scheduler::setCurrent(previous);
}

} // namespace
