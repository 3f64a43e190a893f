/*
 * Runs SpriteLoader against canned answers and checks the exact sequence of calls its observer
 * receives. Loading a sprite puts two requests, index then image, into the stub file source; a
 * test answers them by URL, and the loader's reports end up as lines of text in the recording
 * observer. Results of parsing arrive through the event loop, so a test that expects one waits for
 * a number of lines, lets the loop run on to catch any extra one, and then compares the whole
 * list.
 */
#include <vlr/sprite/sprite_loader.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>
#include <vlr/util/exception.hpp>

#include "sprite/sprite_sheet_util.hpp"
#include "style/model/style_test_util.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace vlr;
using test::StubFileSource;

namespace {

// Turns each callback into one line of text, so a single comparison of lists checks which calls
// came, in what order and with what content.
class RecordingSpriteObserver final : public SpriteLoaderObserver {
public:
    void onSpriteLoaded(std::optional<style::Sprite> sprite,
                        std::vector<Immutable<style::Image::Impl>> images) override {
        std::string line = "loaded " + name(sprite);
        for (const auto& image : images) {
            // The cast drops the fraction, so 2.0f prints as "2" and not "2.000000". It suits
            // whole ratios only: 1.5 would show as 1.
            line += " " + image->id + "@" + std::to_string(static_cast<int>(image->pixelRatio));
        }
        calls.push_back(line);
    }
    void onSpriteError(std::optional<style::Sprite> sprite, std::exception_ptr error) override {
        calls.push_back("error " + name(sprite) + ": " + util::toString(error));
    }
    void onSpriteRequested(const std::optional<style::Sprite>& sprite) override {
        calls.push_back("requested " + name(sprite));
    }

    static std::string name(const std::optional<style::Sprite>& sprite) {
        return sprite ? sprite->id : "(none)";
    }

    std::vector<std::string> calls;
};

// Lets queued deliveries run for a while: proves that nothing more arrives.
void settle(std::chrono::milliseconds time = std::chrono::milliseconds(200)) {
    QElapsedTimer timer;
    timer.start();
    // The loop runs for the full time even when nothing is queued, because an absent call can only
    // be shown by waiting for it. Each use therefore adds 200 ms to a test by default.
    while (timer.elapsed() < time.count()) {
        QCoreApplication::processEvents();
    }
}

// Encoded on first use and then shared by the tests. At 64 x 32 pixels it holds both rectangles of
// the index below.
const std::string& sheet() {
    static const std::string png = test::encodePNG(test::positionSheet(64, 32));
    return png;
}

// "dot" leaves out its position and ratio and so takes the defaults, 0,0 and 1. "star" covers
// columns 8 to 23 and gives ratio 2. Hence the "dot@1 star@2" expected further down.
const std::string index =
    R"({"dot": {"width": 8, "height": 8}, "star": {"x": 8, "width": 16, "height": 16, "pixelRatio": 2}})";

class SpriteLoaderTest : public ::testing::Test {
protected:
    explicit SpriteLoaderTest(float ratio = 1.0f) { makeLoader(ratio); }

    // Replaces the loader of the fixture. The observer is set on the loader, so a new one needs it
    // again before the first load.
    void makeLoader(float ratio) {
        loader = std::make_unique<SpriteLoader>(SchedulerHandle(), ratio);
        loader->setObserver(&observer);
    }
    bool waitForCalls(std::size_t count) {
        return test::waitFor([&] { return observer.calls.size() >= count; });
    }

    StubFileSource fileSource;
    RecordingSpriteObserver observer;
    // Declared last, hence destroyed first: the observer it points to and the file source are
    // still alive while it shuts down.
    std::unique_ptr<SpriteLoader> loader;
};

TEST_F(SpriteLoaderTest, RequestsTheIndexAndTheImageWithTheRatioAndTheQuery) {
    const struct {
        float ratio;
        const char* json;
        const char* image;
    } rows[] = {
        {1.0f, "https://h/sprites/night.json?key=k&v=2", "https://h/sprites/night.png?key=k&v=2"},
        {2.0f, "https://h/sprites/night@2x.json?key=k&v=2", "https://h/sprites/night@2x.png?key=k&v=2"},
        {3.0f, "https://h/sprites/night@2x.json?key=k&v=2", "https://h/sprites/night@2x.png?key=k&v=2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ratio);
        // Positions 0 and 1 below must be the requests of this row, not of the one before.
        fileSource.requests.clear();
        makeLoader(row.ratio);
        loader->load(style::Sprite("night", "https://h/sprites/night?key=k&v=2"), fileSource);
        ASSERT_EQ(fileSource.requests.size(), 2u);
        EXPECT_EQ(fileSource.requests[0]->resource.kind, Resource::Kind::SpriteJSON);
        EXPECT_EQ(fileSource.requests[0]->resource.url, row.json);
        EXPECT_EQ(fileSource.requests[1]->resource.kind, Resource::Kind::SpriteImage);
        EXPECT_EQ(fileSource.requests[1]->resource.url, row.image);
    }
}

// Whatever the map's ratio, each image keeps the ratio its entry gives.
TEST_F(SpriteLoaderTest, TheImageAnsweredFirstWaitsForTheIndex) {
    makeLoader(3.0f);
    loader->load(style::Sprite("night", "https://h/night"), fileSource);
    ASSERT_TRUE(fileSource.respond("https://h/night@2x.png", StubFileSource::data(sheet())));
    // Only the image is in, so the loader has to stay silent however long the loop runs.
    settle();
    EXPECT_EQ(observer.calls, std::vector<std::string>{"requested night"});

    ASSERT_TRUE(fileSource.respond("https://h/night@2x.json", StubFileSource::data(index)));
    ASSERT_TRUE(waitForCalls(2));
    settle();
    // The sprite is not called "default", so its id and a colon come before each image name.
    EXPECT_EQ(observer.calls,
              (std::vector<std::string>{"requested night", "loaded night night:dot@1 night:star@2"}));
}

TEST_F(SpriteLoaderTest, AFailedIndexGivesOneErrorAndNoImages) {
    loader->load(style::Sprite("default", "https://h/s"), fileSource);
    fileSource.respond("https://h/s.json", StubFileSource::error("HTTP status code 404"));
    // The image arriving after the failure must neither repeat the error nor lead to a parse.
    fileSource.respond("https://h/s.png", StubFileSource::data(sheet()));
    settle();
    EXPECT_EQ(observer.calls,
              (std::vector<std::string>{"requested default", "error default: HTTP status code 404"}));
}

TEST_F(SpriteLoaderTest, ASheetThatDoesNotParseIsOneError) {
    const struct {
        Response json;
        Response image;
        std::string error;
    } rows[] = {
        {StubFileSource::data("{"), StubFileSource::data(sheet()),
         "Failed to parse JSON: Missing a name for object member. at offset 1"},
        {StubFileSource::data(index), StubFileSource::data("GIF89a"), "Unsupported image type"},
    };
    for (const auto& row : rows) {
        // One loader serves both rows, so the second also shows that an id can be loaded again
        // after it failed.
        observer.calls.clear();
        loader->load(style::Sprite("default", "https://h/s"), fileSource);
        fileSource.respond("https://h/s.json", row.json);
        fileSource.respond("https://h/s.png", row.image);
        ASSERT_TRUE(waitForCalls(2));
        settle();
        EXPECT_EQ(observer.calls,
                  (std::vector<std::string>{"requested default", "error default: " + row.error}));
    }
}

// Not modified keeps what there is; no content is an empty payload, which does not parse.
TEST_F(SpriteLoaderTest, NotModifiedChangesNothingAndNoContentFails) {
    loader->load(style::Sprite("default", "https://h/s"), fileSource);
    Response notModified;
    notModified.notModified = true;
    fileSource.respond("https://h/s.json", notModified);
    // The load is new, so "not modified" leaves it without an index, and the image alone starts no
    // parse.
    fileSource.respond("https://h/s.png", StubFileSource::data(sheet()));
    settle();
    EXPECT_EQ(observer.calls, std::vector<std::string>{"requested default"});

    Response noContent;
    noContent.noContent = true;
    // The image answered earlier is still held, so this second answer to the index request
    // completes the pair.
    fileSource.respond("https://h/s.json", noContent);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(observer.calls.back(),
              "error default: Failed to parse JSON: The document is empty. at offset 0");
}

// The record keeps both payloads: a refreshed answer parses the sheet again.
TEST_F(SpriteLoaderTest, ARefreshedAnswerReportsAgain) {
    loader->load(style::Sprite("default", "https://h/s"), fileSource);
    fileSource.respond("https://h/s.json", StubFileSource::data(index));
    fileSource.respond("https://h/s.png", StubFileSource::data(sheet()));
    ASSERT_TRUE(waitForCalls(2));
    // Only the index is answered again. The new report lists the full new set, so "star" is simply
    // gone from it.
    fileSource.respond("https://h/s.json", StubFileSource::data(R"({"dot": {"width": 8, "height": 8}})"));
    ASSERT_TRUE(waitForCalls(3));
    settle();
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"requested default", "loaded default dot@1 star@2",
                                                        "loaded default dot@1"}));
}

TEST_F(SpriteLoaderTest, NoSpriteIsAnEmptySheetAtOnce) {
    // The report is made inside load() itself, so it is checked without waiting, and no
    // "requested" line comes before it.
    loader->load(std::nullopt, fileSource);
    EXPECT_EQ(observer.calls, std::vector<std::string>{"loaded (none)"});
    EXPECT_TRUE(fileSource.requests.empty());
}

// Loading an id again cancels its requests, and drops a sheet of the first load still being parsed.
TEST_F(SpriteLoaderTest, OnlyTheLatestLoadOfAnIdReports) {
    loader->load(style::Sprite("a", "https://h/first"), fileSource);
    loader->load(style::Sprite("b", "https://h/other"), fileSource);
    loader->load(style::Sprite("a", "https://h/second"), fileSource);
    // Three loads of two requests: 0 and 1 are the first "a", 2 and 3 are "b", 4 and 5 the second
    // "a".
    ASSERT_EQ(fileSource.requests.size(), 6u);
    EXPECT_TRUE(fileSource.requests[0]->cancelled);
    EXPECT_TRUE(fileSource.requests[1]->cancelled);
    EXPECT_FALSE(fileSource.requests[2]->cancelled);
    EXPECT_FALSE(fileSource.requests[4]->cancelled);

    // Both answers in, the parse on its way: no event runs before the id is loaded again.
    fileSource.respond("https://h/second.json", StubFileSource::data(index));
    fileSource.respond("https://h/second.png", StubFileSource::data(sheet()));
    loader->load(style::Sprite("a", "https://h/third"), fileSource);
    fileSource.respond("https://h/other.json", StubFileSource::data("{}"));
    fileSource.respond("https://h/other.png", StubFileSource::data(sheet()));
    // Four "requested" lines and the result of "b", whose empty index gives no image names. A
    // sheet from the second "a" would be a sixth line.
    ASSERT_TRUE(waitForCalls(5));
    settle();
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"requested a", "requested b", "requested a",
                                                        "requested a", "loaded b"}));

    fileSource.respond("https://h/third.json", StubFileSource::data(R"({"dot": {"width": 8, "height": 8}})"));
    fileSource.respond("https://h/third.png", StubFileSource::data(sheet()));
    ASSERT_TRUE(waitForCalls(6));
    EXPECT_EQ(observer.calls.back(), "loaded a a:dot@1");
}

TEST_F(SpriteLoaderTest, ALoaderGoneDropsItsSheets) {
    loader->load(style::Sprite("default", "https://h/s"), fileSource);
    fileSource.respond("https://h/s.json", StubFileSource::data(index));
    fileSource.respond("https://h/s.png", StubFileSource::data(sheet()));
    // No event has run since the answers came in, so the result is still undelivered when the
    // loader goes.
    loader.reset();
    EXPECT_TRUE(fileSource.requests[0]->cancelled);
    EXPECT_TRUE(fileSource.requests[1]->cancelled);
    settle();
    EXPECT_EQ(observer.calls, std::vector<std::string>{"requested default"});
}

} // namespace
