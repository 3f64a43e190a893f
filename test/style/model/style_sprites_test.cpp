// The style with its own sprite loader: sheets fetched through the file source and sliced on the pool.
#include "style_test_util.hpp"

#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>

#include "sprite/sprite_sheet_util.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::RecordingObserver;
using vlr::test::StubFileSource;

namespace {

// The second URL has a query, which shows where the scale and the file extension are inserted.
const char* const twoSprites = R"({
    "version": 8, "sources": {}, "layers": [],
    "sprite": [{"id": "default", "url": "https://h/day"}, {"id": "night", "url": "https://h/night?v=1"}]
})";

std::vector<std::string> imageIDs(const Style::Impl& impl) {
    std::vector<std::string> ids;
    for (const auto& image : *impl.getImageImpls()) {
        ids.push_back(image->id);
    }
    return ids;
}

class StyleSpritesTest : public ::testing::Test {
protected:
    StyleSpritesTest() {
        // No sprite loader is passed, so the style uses its own. The pixel ratio 2 makes it ask
        // for the @2x files.
        style = std::make_unique<Style>(fileSource, SchedulerHandle(), 2.0f);
        style->setObserver(&observer);
    }

    // The sprite events since the last call, without the updates between them.
    std::vector<std::string> spriteCalls() {
        std::vector<std::string> calls;
        // The loop keeps the temporary vector alive until it ends, so its strings can be moved
        // out.
        for (auto& call : observer.take()) {
            // The prefix "sprite" covers requested, loaded and error calls. Resource errors are
            // kept too, since a failing sheet reports one just before its own error.
            if (call.starts_with("sprite") || call.starts_with("resourceError")) {
                calls.push_back(std::move(call));
            }
        }
        return calls;
    }

    std::shared_ptr<StubFileSource> fileSource = std::make_shared<StubFileSource>();
    RecordingObserver observer;
    std::unique_ptr<Style> style;
    // One 32 by 16 image serves every sheet, and the boxes in the indexes must lie inside it.
    const std::string sheet = test::encodePNG(test::positionSheet(32, 16));
};

// Either sheet may come in first; the style is loaded once both are in.
TEST_F(StyleSpritesTest, SeveralSheetsNameTheirImagesByTheirIds) {
    style->loadJSON(twoSprites);
    const Style::Impl& impl = style->impl();
    EXPECT_EQ(spriteCalls(), (std::vector<std::string>{"spriteRequested default", "spriteRequested night"}));
    EXPECT_FALSE(impl.isLoaded());

    // "dot" gives no x or y and so starts at 0. "star" starts at x 4 and ends at 12, well within
    // the sheet's width of 32.
    const std::string index =
        R"({"dot": {"width": 4, "height": 4}, "star": {"x": 4, "width": 8, "height": 8}})";
    ASSERT_TRUE(fileSource->respond("https://h/night@2x.png?v=1", StubFileSource::data(sheet)));
    ASSERT_TRUE(fileSource->respond("https://h/night@2x.json?v=1", StubFileSource::data(index)));
    // Slicing happens on the pool, so the result has to be waited for.
    ASSERT_TRUE(test::waitFor([&] { return !impl.getImageImpls()->empty(); }));
    EXPECT_EQ(spriteCalls(), std::vector<std::string>{"spriteLoaded night"});
    EXPECT_EQ(imageIDs(impl), (std::vector<std::string>{"night:dot", "night:star"}));
    EXPECT_FALSE(impl.isSpritesLoaded());
    EXPECT_FALSE(impl.isLoaded());

    ASSERT_TRUE(fileSource->respond("https://h/day@2x.json", StubFileSource::data(index)));
    ASSERT_TRUE(fileSource->respond("https://h/day@2x.png", StubFileSource::data(sheet)));
    ASSERT_TRUE(test::waitFor([&] { return impl.isLoaded(); }));
    EXPECT_EQ(spriteCalls(), std::vector<std::string>{"spriteLoaded default"});
    // The list is sorted by the full id. The prefixed names of the night sheet therefore fall
    // between "dot" and "star" of the default sheet, which get no prefix.
    EXPECT_EQ(imageIDs(impl), (std::vector<std::string>{"dot", "night:dot", "night:star", "star"}));
    EXPECT_TRUE(impl.isSpritesLoaded());
    ASSERT_TRUE(style->getImage("night:star"));
    // The size is the 8 by 8 of the index, in sheet pixels; the ratio 2 does not halve it.
    EXPECT_EQ((*style->getImage("night:star"))->image.size, (Size{8, 8}));
}

// A failed sheet counts as done: the style still loads, and says why in the log and to its observer.
TEST_F(StyleSpritesTest, AFailedSheetIsReportedAndCountsAsDone) {
    test::LogLines log;
    style->loadJSON(twoSprites);
    const Style::Impl& impl = style->impl();
    observer.take();
    // Valid JSON with the wrong root: the request succeeds and the sheet fails only when its index
    // is read.
    fileSource->respond("https://h/night@2x.json?v=1", StubFileSource::data("[]"));
    fileSource->respond("https://h/night@2x.png?v=1", StubFileSource::data(sheet));
    // Looks at the calls directly, because take() would empty the record before it can be
    // compared.
    ASSERT_TRUE(test::waitFor([&] { return !observer.calls.empty(); }));
    EXPECT_EQ(spriteCalls(),
              (std::vector<std::string>{"resourceError Sprite JSON root must be an object",
                                        "spriteError night: Sprite JSON root must be an object"}));
    EXPECT_TRUE(log.contains("Failed to load sprite: Sprite JSON root must be an object"));
    EXPECT_FALSE(impl.isLoaded());

    // The error for the index alone ends this sheet. Its image is never answered, and there is
    // nothing to wait for because no slicing takes place.
    fileSource->respond("https://h/day@2x.json", StubFileSource::error("HTTP status code 500"));
    EXPECT_EQ(spriteCalls(), (std::vector<std::string>{"resourceError HTTP status code 500",
                                                       "spriteError default: HTTP status code 500"}));
    EXPECT_TRUE(impl.isLoaded());
    EXPECT_TRUE(impl.getImageImpls()->empty());
    // The last error is the latest one, so the failure of the second sheet has replaced that of
    // the first.
    EXPECT_EQ(util::toString(style->getLastError()), "HTTP status code 500");
}

// One URL is the sprite "default", whose images keep their names.
TEST_F(StyleSpritesTest, ASingleURLIsTheDefaultSheet) {
    style->loadJSON(R"({"version": 8, "sources": {}, "layers": [], "sprite": "https://h/one"})");
    fileSource->respond("https://h/one@2x.json",
                        StubFileSource::data(R"({"dot": {"width": 4, "height": 4}})"));
    fileSource->respond("https://h/one@2x.png", StubFileSource::data(sheet));
    const Style::Impl& impl = style->impl();
    ASSERT_TRUE(test::waitFor([&] { return impl.isLoaded(); }));
    EXPECT_EQ(imageIDs(impl), std::vector<std::string>{"dot"});
}

} // namespace
