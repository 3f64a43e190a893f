#include "storage/fake_file_source.hpp"

#include <vlr/text/glyph_manager.hpp>
#include <vlr/text/glyph_requestor.hpp>

#include <gtest/gtest.h>

#include <memory>

using namespace vlr;

namespace {

class CountingRequestor final : public GlyphRequestor {
public:
    void onGlyphsAvailable(GlyphMap glyphs) override {
        ++answers;
        lastAnswer = std::move(glyphs);
    }
    int answers = 0;
    GlyphMap lastAnswer;
};

const FontStack regular{"Open Sans Regular"};
const FontStack bold{"Open Sans Bold", "Arial Unicode MS Bold"};
const FontStack italic{"Open Sans Italic"};

struct Fixture {
    void request(const std::map<FontStack, GlyphIDs>& glyphs) {
        manager.requestGlyphs(requestor, GlyphDependencies{glyphs, {}}, fileSource);
    }

    GlyphManager manager;
    CountingRequestor requestor;
    test::FakeFileSource fileSource{"glyphs", [](const Resource&) { return true; }};
};

} // namespace

TEST(GlyphManager, URLAndFontFacesAreSetAsGiven) {
    GlyphManager manager;
    EXPECT_EQ(manager.getURL(), "");
    ASSERT_NE(manager.getFontFaces(), nullptr);
    EXPECT_TRUE(manager.getFontFaces()->empty());

    manager.setURL("https://glyphs.example/{fontstack}/{range}.pbf");
    EXPECT_EQ(manager.getURL(), "https://glyphs.example/{fontstack}/{range}.pbf");
    const auto faces = std::make_shared<const FontFaces>(FontFaces{{1, "Noto Sans", {{0x0600, 0x06FF}}}});
    manager.setFontFaces(faces);
    EXPECT_EQ(manager.getFontFaces(), faces);

    // A style without faces gives none, never a null list to the tiles.
    manager.setFontFaces(nullptr);
    ASSERT_NE(manager.getFontFaces(), nullptr);
    EXPECT_TRUE(manager.getFontFaces()->empty());
}

TEST(GlyphManager, RequestsEnterTheirFontStacksAndAreAnsweredAtOnce) {
    Fixture f;
    // A stack without ids still gets its entry.
    f.request({{regular, {0x41, 0xE9}}, {bold, {}}});
    EXPECT_EQ(f.requestor.answers, 1);
    EXPECT_TRUE(f.requestor.lastAnswer.empty());
    EXPECT_EQ(f.manager.getFontStacks(), (FontStackSet{regular, bold}));
    EXPECT_TRUE(f.fileSource.requested().empty());

    f.request({});
    EXPECT_EQ(f.requestor.answers, 2);
    EXPECT_EQ(f.manager.getFontStacks().size(), 2u);
}

TEST(GlyphManager, DroppingKeepsOnlyTheUsedFontStacks) {
    Fixture f;
    f.request({{regular, {0x41}}, {bold, {0x41}}, {italic, {0x41}}});

    // A used stack the manager does not hold is no entry of its own.
    f.manager.dropUnusedFontStacks({bold, FontStack{"Unknown"}});
    EXPECT_EQ(f.manager.getFontStacks(), FontStackSet{bold});

    f.manager.dropUnusedFontStacks({});
    EXPECT_TRUE(f.manager.getFontStacks().empty());

    // A dropped stack asked for again starts afresh.
    f.request({{regular, {0x41}}});
    EXPECT_EQ(f.manager.getFontStacks(), FontStackSet{regular});
    EXPECT_EQ(f.requestor.answers, 2);
}
