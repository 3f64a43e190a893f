/*
 * Drives a GlyphManager through glyph requests and checks what it downloads, stores, reports and
 * answers. The fixture makes a hand-run scheduler the current one before it builds the manager,
 * and a fake file source looks each requested URL up in a table. A test fills that table, calls
 * request(), then calls settle() to run the queued tasks that deliver the responses. Results come
 * back through two recorders: a requestor keeps the glyph maps it is handed, an observer keeps the
 * ranges requested, loaded or failed. Answers that need no download arrive inside request()
 * itself, so those tests check them without settling.
 */
#include "actor/manual_scheduler.hpp"
#include "storage/fake_file_source.hpp"
#include "support/log_lines.hpp"

#include <vlr/storage/resource_limits.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/text/glyph_manager_observer.hpp>
#include <vlr/text/glyph_requestor.hpp>
#include <vlr/util/distance_transform.hpp>
#include <vlr/util/exception.hpp>

#include <protozero/pbf_writer.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// The two stacks serve as separate keys in the manager. The second has two names, which the URL
// joins with an encoded comma: Bold%2cFallback.
const FontStack regular{"Regular"};
const FontStack bold{"Bold", "Fallback"};
const std::string urlTemplate = "https://glyphs.test/{fontstack}/{range}.pbf";

// A glyph of the range format, 1 x 1 with its border of three pixels.
struct RangeGlyph {
    // May lie outside the range the file is served for. One test puts 0x142 in the file for 0-255
    // to see it left out.
    GlyphID id;
    // Fills the whole bitmap, so a test can tell which copy of a glyph was stored by reading one
    // byte.
    std::uint8_t fill;
};

// Builds the protobuf answer for one range: a single font stack in field 1 of the file, holding
// one message in field 3 for each glyph. Duplicates and out-of-range ids are written as given,
// which lets the tests feed them to the manager.
std::string rangeFile(const std::vector<RangeGlyph>& glyphs) {
    std::string data;
    protozero::pbf_writer file(data);
    protozero::pbf_writer fontStack(file, 1);
    fontStack.add_string(1, "Regular");
    for (const auto& g : glyphs) {
        // The glyph writer goes out of scope at the end of each pass, which closes the nested
        // message before the next one is opened on the same parent.
        protozero::pbf_writer glyph(fontStack, 3);
        glyph.add_uint32(1, g.id);
        // The bitmap includes the border on both sides: 1 + 2 * 3 = 7 pixels each way, 49 bytes. A
        // length that does not match the width and height below would get the glyph dropped.
        glyph.add_bytes(2, std::string(7 * 7, static_cast<char>(g.fill)));
        glyph.add_uint32(3, 1);
        glyph.add_uint32(4, 1);
        glyph.add_sint32(5, 0);
        // Signed fields use the zigzag type. Together with the other values this is read back as
        // the metrics {1, 1, 0, -20, 4}.
        glyph.add_sint32(6, -20);
        glyph.add_uint32(7, 4);
    }
    return data;
}

Response answer(std::string data) {
    Response response;
    response.data = std::make_shared<const std::string>(std::move(data));
    return response;
}

// The reason is NotFound for every message. The tests look at the text, which the observer gets
// through the exception.
Response failure(std::string message) {
    Response response;
    response.error = std::make_unique<Response::Error>(Response::Error::Reason::NotFound, std::move(message));
    return response;
}

// One call to onGlyphsAvailable, kept whole so that tests can compare successive answers.
struct Answered {
    GlyphMap glyphs;
    FontFaceRuns faceStrings;
};

// Stands in for a tile that waits for glyphs. It appends every answer in the order of arrival, so
// the size of the list also shows whether a request was answered twice or not yet.
class RecordingRequestor final : public GlyphRequestor {
public:
    void onGlyphsAvailable(GlyphMap glyphs, FontFaceRuns faceStrings) override {
        answers.push_back({std::move(glyphs), std::move(faceStrings)});
    }
    // The ids of the last answer for the stack, with whether each came with a glyph.
    std::map<GlyphID, bool> lastIDs(const FontStack& fontStack) const {
        // Needs at least one answer, and the stack must be in it: at() throws for a stack that was
        // not part of the request. Call it after checking the number of answers.
        std::map<GlyphID, bool> ids;
        for (const auto& [id, glyph] : answers.back().glyphs.at(FontStackHasher()(fontStack))) {
            // An id that was asked for but has no glyph is still a key in the map, with an empty
            // optional. False here therefore means "answered, no such glyph", while an absent key
            // means "not asked for".
            ids.emplace(id, glyph.has_value());
        }
        return ids;
    }
    std::vector<Answered> answers;
};

// Keeps the manager's notifications in three separate lists. Order is kept within a list but not
// between them.
class RecordingObserver final : public GlyphManagerObserver {
public:
    void onGlyphsLoaded(const FontStack& fontStack, const GlyphRange& range) override {
        loaded.emplace_back(fontStack, range);
    }
    void onGlyphsError(const FontStack& fontStack, const GlyphRange& range,
                       std::exception_ptr error) override {
        // The exception is stored as text, so a test can compare it with the expected message
        // directly.
        errors.emplace_back(fontStack, range, util::toString(error));
    }
    void onGlyphsRequested(const FontStack& fontStack, const GlyphRange& range) override {
        requested.emplace_back(fontStack, range);
    }
    std::vector<std::pair<FontStack, GlyphRange>> loaded;
    std::vector<std::tuple<FontStack, GlyphRange, std::string>> errors;
    std::vector<std::pair<FontStack, GlyphRange>> requested;
};

// Draws 0x4E00 to 0x4E0F itself: a square of ink in a 24 x 24 coverage bitmap.
class SquareRasterizer final : public LocalGlyphRasterizer {
public:
    // Sixteen ids qualify, whatever the stack. 0x4E2D lies in the same 256-wide range but outside
    // these, so it has to be downloaded.
    bool canRasterizeGlyph(const FontStack&, GlyphID id) override { return id >= 0x4E00 && id <= 0x4E0F; }
    Glyph rasterizeGlyph(const FontStack&, GlyphID id) override {
        // Counts the calls so that a test can prove a stored local glyph is reused and not drawn
        // again.
        ++drawn;
        Glyph glyph;
        glyph.id = id;
        glyph.metrics = {24, 24, 3, -8, 24};
        glyph.bitmap = coverage();
        return glyph;
    }
    // Static so that a test can recompute the expected distance field from the same input.
    static AlphaImage coverage() {
        AlphaImage image({24, 24});
        // Rows and columns 6 to 17 are inked, a 12 x 12 square in the middle with six clear pixels
        // on each side.
        for (std::uint32_t y = 6; y < 18; ++y) {
            for (std::uint32_t x = 6; x < 18; ++x) {
                image.data[y * 24 + x] = 255;
            }
        }
        return image;
    }
    int drawn = 0;
};

// The manager on a render thread whose tasks run when the test says, with a file source that
// answers each URL from a table (an absent URL stays unanswered).
class GlyphManagerTest : public ::testing::Test {
protected:
    // The scheduler must be current before the manager is constructed and before anything is
    // requested, so that the work lands on the queue that settle() runs. The earlier scheduler is
    // kept for the destructor.
    GlyphManagerTest() {
        previous_ = Scheduler::getCurrent(false);
        Scheduler::setCurrent(render_.get());
        manager = std::make_unique<GlyphManager>(std::move(ownedRasterizer_));
        manager->setURL(urlTemplate);
        manager->setObserver(&observer);
    }
    ~GlyphManagerTest() override {
        // The requestors are locals of the test body and are already gone here, some with a
        // request still pending. The manager therefore goes first, and the tasks left in the queue
        // run afterwards, while the test's scheduler is still current.
        manager.reset();
        render_->runAll();
        Scheduler::setCurrent(previous_);
    }

    // Expects the stack already encoded: callers pass "Bold%2cFallback", not the plain names.
    static std::string url(const std::string& stack, const std::string& range) {
        return "https://glyphs.test/" + stack + "/" + range + ".pbf";
    }
    // May call the requestor before it returns, when nothing has to be downloaded. Otherwise the
    // answer comes during settle().
    void request(GlyphRequestor& requestor, std::map<FontStack, GlyphIDs> glyphs, FontFaceRuns faces = {}) {
        manager->requestGlyphs(requestor, GlyphDependencies{std::move(glyphs), std::move(faces)}, fileSource);
    }
    void settle() { render_->runAll(); }
    // Covers the whole life of the fixture, including requests that were answered or cancelled
    // since. Tests that reuse the fixture in a loop compare against an earlier count.
    std::vector<std::string> requestedURLs() {
        std::vector<std::string> urls;
        for (const auto& resource : fileSource.requested()) {
            urls.push_back(resource.url);
        }
        return urls;
    }

    // Several responses under one URL are delivered on the same request, in order. The table is
    // read when the request is made: changing it later does not affect requests already out, which
    // some tests rely on.
    std::map<std::string, std::vector<Response>> answers;
    test::FakeFileSource fileSource{"glyphs", [](const Resource&) { return true; },
                                    [this](const Resource& resource) {
                                        const auto found = answers.find(resource.url);
                                        return found != answers.end() ? found->second
                                                                      : std::vector<Response>();
                                    }};
    RecordingObserver observer;

private:
    std::shared_ptr<test::ManualScheduler> render_ = std::make_shared<test::ManualScheduler>();
    Scheduler* previous_ = nullptr;
    // Must stay declared before the raw pointer below, whose initializer reads it. The constructor
    // body then moves the object into the manager.
    std::unique_ptr<SquareRasterizer> ownedRasterizer_ = std::make_unique<SquareRasterizer>();

protected:
    // Still points to the rasterizer after its ownership has moved to the manager, so it must not
    // be used once the manager is reset.
    SquareRasterizer* rasterizer = ownedRasterizer_.get();
    std::unique_ptr<GlyphManager> manager;
};

} // namespace

// An id carries its face above the low 16 bits, and the low bits choose the block of 256. For
// example 0x1'0041 asks for 0-255 of face 1, and 0x2013, which is 8211, falls in 8192-8447 of face
// 0.
TEST_F(GlyphManagerTest, IDsAreRequestedByTheirRangeAndFace) {
    struct Case {
        const char* row;
        GlyphIDs ids;
        std::shared_ptr<const FontFaces> faces;
        std::vector<std::pair<GlyphRange, std::string>> requests;
        bool faceMissing;
    };
    // Key 1 appears twice with different URLs, and the list is not sorted by key, so the lookup
    // has to go by key and take the first match.
    const auto faces = std::make_shared<const FontFaces>(FontFaces{
        {2, "https://fonts.test/two.ttf", {}},
        {1, "https://fonts.test/first-one.ttf", {}},
        {1, "https://fonts.test/second-one.ttf", {}},
        {4, "", {}},
    });
    const Case cases[] = {
        {"one range for two ids", {0x41, 0xE9}, nullptr, {{{0, 255, 0}, url("Regular", "0-255")}}, false},
        {"Cyrillic", {0x416}, nullptr, {{{0x400, 0x4FF, 0}, url("Regular", "1024-1279")}}, false},
        {"two ranges",
         {0x41, 0x2013},
         nullptr,
         {{{0, 255, 0}, url("Regular", "0-255")}, {{0x2000, 0x20FF, 0}, url("Regular", "8192-8447")}},
         false},
        {"the first face of the key",
         {0x1'0041},
         faces,
         {{{0, 255, 1}, "https://fonts.test/first-one.ttf"}},
         false},
        {"no faces", {0x1'0041}, nullptr, {{{0, 255, 1}, ""}}, true},
        {"no face of the key", {0x3'0041}, faces, {{{0, 255, 3}, ""}}, true},
        {"a face without a URL", {0x4'0041}, faces, {{{0, 255, 4}, ""}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        test::LogLines log;
        // Forgets every stack. Without it the range 0-255 of Regular would still count as
        // requested from an earlier row, and the later rows would see no request.
        manager->dropUnusedFontStacks({});
        manager->setFontFaces(c.faces);
        const auto before = fileSource.requested().size();
        observer.requested.clear();
        RecordingRequestor requestor;
        request(requestor, {{regular, c.ids}});

        const auto requests = fileSource.requested();
        ASSERT_EQ(requests.size() - before, c.requests.size());
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            const Resource& resource = requests[before + i];
            EXPECT_EQ(resource.url, c.requests[i].second);
            // When no face fits, a request still goes out and is still reported to the observer,
            // but with a zero kind, and one error line is logged.
            EXPECT_EQ(resource.kind, c.faceMissing ? static_cast<Resource::Kind>(0) : Resource::Kind::Glyphs);
            EXPECT_EQ(resource.loadingMethod, Resource::LoadingMethod::All);
            EXPECT_EQ(observer.requested.at(i), std::make_pair(regular, c.requests[i].first));
        }
        const auto lines = log.with("Try download a glyph doesn't in current faces");
        ASSERT_EQ(lines.size(), c.faceMissing ? 1u : 0u);
        if (c.faceMissing) {
            EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("[Style]: Try download"), std::string::npos) << lines[0];
        }
        // The answer table is empty here, so nothing can have been answered.
        EXPECT_TRUE(requestor.answers.empty());
        // The requestor dies at the end of the pass while its request is pending. The manager has
        // to forget it before that.
        manager->removeRequestor(requestor);
    }
}

// With no range to wait for, the answer arrives inside the request, which is why there is no
// settle() here. The face strings are passed through unchanged.
TEST_F(GlyphManagerTest, ARequestWithoutGlyphsIsAnsweredAtOnceWithItsFaceStrings) {
    RecordingRequestor requestor;
    const FontFaceRuns faces{{regular, {{2, {u"مرحبا"}}}}};
    request(requestor, {}, faces);
    ASSERT_EQ(requestor.answers.size(), 1u);
    EXPECT_TRUE(requestor.answers[0].glyphs.empty());
    EXPECT_EQ(requestor.answers[0].faceStrings, faces);

    // A stack without ids gets its entry and an empty answer.
    request(requestor, {{bold, {}}});
    ASSERT_EQ(requestor.answers.size(), 2u);
    EXPECT_TRUE(requestor.answers[1].glyphs.at(FontStackHasher()(bold)).empty());
    // The first request named Regular in its face strings only, and that did not create an entry
    // for it.
    EXPECT_EQ(manager->getFontStacks(), FontStackSet{bold});
    EXPECT_TRUE(fileSource.requested().empty());
}

// A response stores every glyph of its range, not just those asked for. That is why 0x42, which
// nobody has asked for yet, can be answered later from storage.
TEST_F(GlyphManagerTest, AnswersCarryEveryIDAskedForWithTheGlyphsOfTheRange) {
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 10}, {0x42, 20}, {0x142, 30}}))};
    RecordingRequestor requestor;
    const FontFaceRuns faces{{regular, {{2, {u"run"}}}}};
    request(requestor, {{regular, {0x41, 0x43}}}, faces);
    EXPECT_TRUE(requestor.answers.empty());
    settle();

    ASSERT_EQ(requestor.answers.size(), 1u);
    // 0x43 is missing from the range: present, and empty.
    EXPECT_EQ(requestor.lastIDs(regular), (std::map<GlyphID, bool>{{0x41, true}, {0x43, false}}));
    const auto& a = *requestor.answers[0].glyphs.at(FontStackHasher()(regular)).at(0x41);
    EXPECT_EQ(a->id, 0x41u);
    EXPECT_EQ(a->metrics, (GlyphMetrics{1, 1, 0, -20, 4}));
    EXPECT_EQ(a->bitmap.size, (Size{7, 7}));
    // Index 24 is the centre of the 7 x 7 bitmap: row 3 * 7 + column 3.
    EXPECT_EQ(a->bitmap.data[24], 10);
    EXPECT_EQ(requestor.answers[0].faceStrings, faces);
    EXPECT_EQ(observer.loaded, (std::vector<std::pair<FontStack, GlyphRange>>{{regular, {0, 255, 0}}}));

    // Stored glyphs answer at once; the one outside the range was never stored.
    request(requestor, {{regular, {0x42}}});
    ASSERT_EQ(requestor.answers.size(), 2u);
    EXPECT_EQ(requestor.lastIDs(regular), (std::map<GlyphID, bool>{{0x42, true}}));
    EXPECT_EQ(fileSource.requested().size(), 1u);
}

// Ranges are tracked per stack: Regular 0-255 is shared by both requestors, while Bold 0-255 is a
// download of its own. The second requestor gets one answer, once both of its stacks are complete.
TEST_F(GlyphManagerTest, ASecondTileOnAPendingRangeIsAnsweredByTheSameResponse) {
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}, {0x42, 2}}))};
    answers[url("Bold%2cFallback", "0-255")] = {answer(rangeFile({{0x41, 3}}))};
    RecordingRequestor first;
    RecordingRequestor second;
    request(first, {{regular, {0x41}}});
    // Registered while 0-255 of Regular is out: no second request for it.
    request(second, {{regular, {0x42}}, {bold, {0x41}}});
    EXPECT_EQ(requestedURLs(),
              (std::vector<std::string>{url("Regular", "0-255"), url("Bold%2cFallback", "0-255")}));
    EXPECT_EQ(observer.requested.size(), 2u);
    settle();

    ASSERT_EQ(first.answers.size(), 1u);
    ASSERT_EQ(second.answers.size(), 1u);
    EXPECT_EQ(first.lastIDs(regular), (std::map<GlyphID, bool>{{0x41, true}}));
    EXPECT_EQ(second.lastIDs(regular), (std::map<GlyphID, bool>{{0x42, true}}));
    EXPECT_EQ(second.lastIDs(bold), (std::map<GlyphID, bool>{{0x41, true}}));
    EXPECT_EQ((*second.answers[0].glyphs.at(FontStackHasher()(bold)).at(0x41))->bitmap.data[0], 3);
}

// Each request makes a record of the ranges it waits for, and a range remembers one record per
// requestor. A second request on the same pending range takes the place of the first there.
TEST_F(GlyphManagerTest, ATileAskingTwiceWaitsOnItsSecondRequest) {
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}}))};
    RecordingRequestor tile;
    // The first request's other range stays unanswered for now.
    request(tile, {{regular, {0x41, 0x141}}});
    request(tile, {{regular, {0x41}}});
    // The two are 0-255 and 256-511, since 0x141 is 321. The second request adds none.
    EXPECT_EQ(fileSource.requested().size(), 2u);
    settle();
    // Only the second record is answered: the first still waits on 256-511.
    ASSERT_EQ(tile.answers.size(), 1u);
    EXPECT_EQ(tile.lastIDs(regular), (std::map<GlyphID, bool>{{0x41, true}}));

    // Asked twice for one range only: the first record is forgotten, never answered.
    answers[url("Regular", "512-767")] = {answer(rangeFile({{0x241, 1}, {0x242, 2}}))};
    RecordingRequestor other;
    request(other, {{regular, {0x241}}});
    request(other, {{regular, {0x242}}});
    EXPECT_EQ(fileSource.requested().size(), 3u);
    settle();
    ASSERT_EQ(other.answers.size(), 1u);
    EXPECT_EQ(other.lastIDs(regular), (std::map<GlyphID, bool>{{0x242, true}}));
}

// The first record lost its place on 0-255 to the second, but it is still held by 256-511. When
// that completes, the record is answered with all its ids, including 0x41, which is stored by
// then.
TEST_F(GlyphManagerTest, TheFirstRecordOfATileIsAnsweredWhenItsOwnRangeCompletes) {
    RecordingRequestor tile;
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}}))};
    answers[url("Regular", "256-511")] = {answer(rangeFile({{0x141, 2}}))};
    request(tile, {{regular, {0x41, 0x141}}});
    request(tile, {{regular, {0x41}}});
    settle();
    ASSERT_EQ(tile.answers.size(), 2u);
    // The second record is answered by 0-255, the first one by 256-511, its last missing range.
    EXPECT_EQ(tile.answers[0].glyphs.at(FontStackHasher()(regular)).size(), 1u);
    EXPECT_EQ(tile.lastIDs(regular), (std::map<GlyphID, bool>{{0x41, true}, {0x141, true}}));
}

// Both responses arrive on one request. The first is passed over without completing the range or
// telling the observer, and the second completes it with no glyphs, so the id is answered as
// empty.
TEST_F(GlyphManagerTest, NotModifiedChangesNothingAndNoContentCompletesTheRange) {
    Response notModified;
    notModified.notModified = true;
    Response noContent;
    noContent.noContent = true;
    answers[url("Regular", "0-255")] = {notModified, noContent};
    RecordingRequestor tile;
    request(tile, {{regular, {0x41}}});

    ASSERT_EQ(fileSource.requested().size(), 1u);
    settle();
    ASSERT_EQ(tile.answers.size(), 1u);
    EXPECT_EQ(tile.lastIDs(regular), (std::map<GlyphID, bool>{{0x41, false}}));
    EXPECT_EQ(observer.loaded.size(), 1u);
    EXPECT_TRUE(observer.errors.empty());

    // The range is parsed: asking again is answered at once, without a request.
    request(tile, {{regular, {0x42}}});
    EXPECT_EQ(tile.answers.size(), 2u);
    EXPECT_EQ(fileSource.requested().size(), 1u);
}

// The range remains requested, so asking for it again joins the wait and does not start another
// download.
TEST_F(GlyphManagerTest, NotModifiedAloneLeavesTheRangePending) {
    Response notModified;
    notModified.notModified = true;
    answers[url("Regular", "0-255")] = {notModified};
    RecordingRequestor tile;
    request(tile, {{regular, {0x41}}});
    settle();
    EXPECT_TRUE(tile.answers.empty());
    EXPECT_TRUE(observer.loaded.empty());
    request(tile, {{regular, {0x41}}});
    EXPECT_EQ(fileSource.requested().size(), 1u);
}

// An error on a range leaves its request open and its requestors waiting. Each row sends a bad
// response and then a good one on the same request, and expects one error, one load and one
// answer.
TEST_F(GlyphManagerTest, FailedAnswersAreReportedAndALaterAnswerOnTheRequestCounts) {
    struct Case {
        const char* row;
        Response first;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"an error answer", failure("HTTP status code 404"), "HTTP status code 404"});
    cases.push_back({"a malformed range", answer(std::string("\x0A\x05\x1A", 3)), "end of buffer exception"});
    // One byte over the cap is enough. The expected text is the size message and not a parser
    // error, so the size has to be checked before the data is read.
    cases.push_back({"a range beyond the resource cap", answer(std::string(maxResourceSize + 1, '\0')),
                     resourceTooLargeMessage()});
    for (auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Makes the range unknown again, so that each row starts with a new request. The observer
        // is reset in place because the manager holds its address.
        manager->dropUnusedFontStacks({});
        observer = {};
        const auto before = fileSource.requested().size();
        answers[url("Regular", "0-255")] = {};
        answers[url("Regular", "0-255")].push_back(std::move(c.first));
        answers[url("Regular", "0-255")].push_back(answer(rangeFile({{0x41, 1}})));
        RecordingRequestor tile;
        request(tile, {{regular, {0x41}}});
        // The responses were taken from the table when the request was made, so emptying it here
        // does not stop them from being delivered.
        answers.clear();
        settle();

        // The first answer failed: nothing stored, nobody answered, and the range stayed out.
        ASSERT_EQ(observer.errors.size(), 1u);
        EXPECT_EQ(std::get<1>(observer.errors[0]), (GlyphRange{0, 255, 0}));
        EXPECT_EQ(std::get<2>(observer.errors[0]), c.error);
        // The second answer on the same request is processed like any other.
        EXPECT_EQ(tile.answers.size(), 1u);
        EXPECT_EQ(tile.lastIDs(regular), (std::map<GlyphID, bool>{{0x41, true}}));
        EXPECT_EQ(observer.loaded.size(), 1u);
        EXPECT_EQ(fileSource.requested().size() - before, 1u);
    }
}

// A failure does not return the range to the unrequested state. A later requestor joins the same
// open request, and with no further response neither of them is answered.
TEST_F(GlyphManagerTest, AFailedRangeIsNotRequestedAgainWhileItsRequestLives) {
    answers[url("Regular", "0-255")] = {failure("timeout")};
    RecordingRequestor first;
    RecordingRequestor second;
    request(first, {{regular, {0x41}}});
    settle();
    ASSERT_EQ(observer.errors.size(), 1u);
    request(second, {{regular, {0x42}}});
    settle();
    EXPECT_EQ(fileSource.requested().size(), 1u);
    EXPECT_TRUE(first.answers.empty());
    EXPECT_TRUE(second.answers.empty());
    EXPECT_TRUE(observer.loaded.empty());
}

// 0x4E01 can be drawn locally and 0x4E2D cannot, though both belong to 19968-20223. The file holds
// both, so the test can see which source wins for the first.
TEST_F(GlyphManagerTest, ALocalGlyphBeatsTheRangesCopy) {
    answers[url("Regular", "19968-20223")] = {answer(rangeFile({{0x4E01, 9}, {0x4E2D, 9}}))};
    RecordingRequestor tile;
    // Only local glyphs: drawn once, no request, answered at once.
    request(tile, {{regular, {0x4E01}}});
    ASSERT_EQ(tile.answers.size(), 1u);
    EXPECT_TRUE(fileSource.requested().empty());
    EXPECT_EQ(rasterizer->drawn, 1);
    const Immutable<Glyph> local = *tile.answers[0].glyphs.at(FontStackHasher()(regular)).at(0x4E01);
    EXPECT_EQ(local->metrics, (GlyphMetrics{24, 24, 3, -8, 24}));
    // Stored as its distance field, not its coverage.
    EXPECT_EQ(local->bitmap, util::glyphDistanceTransform(SquareRasterizer::coverage(), 8, 0.25));
    EXPECT_FALSE(local->bitmap == SquareRasterizer::coverage());

    // The range holding the other ideograph also holds the local one: its copy is dropped.
    request(tile, {{regular, {0x4E01, 0x4E2D}}});
    EXPECT_EQ(requestedURLs(), (std::vector<std::string>{url("Regular", "19968-20223")}));
    settle();
    ASSERT_EQ(tile.answers.size(), 2u);
    const auto& glyphs = tile.answers[1].glyphs.at(FontStackHasher()(regular));
    // Comparing addresses shows that the stored glyph was kept as the same object, not replaced by
    // an equal one.
    EXPECT_EQ(glyphs.at(0x4E01)->get(), local.get());
    EXPECT_EQ((*glyphs.at(0x4E2D))->bitmap.data[0], 9);
    EXPECT_EQ(rasterizer->drawn, 1) << "a local glyph is drawn once";
}

// The file lists 0x41 twice with fills 1 and 2. Glyphs are stored in file order, so the later one
// remains.
TEST_F(GlyphManagerTest, ARangeGlyphReplacesAnEarlierOneOfItsID) {
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}, {0x41, 2}}))};
    RecordingRequestor tile;
    request(tile, {{regular, {0x41}}});
    settle();
    ASSERT_EQ(tile.answers.size(), 1u);
    EXPECT_EQ((*tile.answers[0].glyphs.at(FontStackHasher()(regular)).at(0x41))->bitmap.data[0], 2);
}

// A range of a face other than 0 is fetched from the face's own URL. The text served here is no
// valid range file, so reading it as one would have produced an error.
TEST_F(GlyphManagerTest, AFaceRangeIsCompletedWithoutReadingItsData) {
    manager->setFontFaces(
        std::make_shared<const FontFaces>(FontFaces{{1, "https://fonts.test/one.ttf", {}}}));
    answers["https://fonts.test/one.ttf"] = {answer("not a glyph range")};
    RecordingRequestor tile;
    request(tile, {{regular, {0x1'0000}}});
    settle();
    ASSERT_EQ(tile.answers.size(), 1u);
    EXPECT_EQ(tile.lastIDs(regular), (std::map<GlyphID, bool>{{0x1'0000, false}}));
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_EQ(observer.loaded, (std::vector<std::pair<FontStack, GlyphRange>>{{regular, {0, 255, 1}}}));
}

// Dropping a stack cancels its open downloads and forgets its ranges, so the next request for it
// downloads again. A name in the set of stacks to keep that the manager does not know is ignored.
TEST_F(GlyphManagerTest, DroppingAStackCancelsItsRequestsAndAskingAgainStartsAfresh) {
    RecordingRequestor tile;
    request(tile, {{regular, {0x41}}, {bold, {0x41}}});
    EXPECT_EQ(fileSource.live(), 2);

    manager->dropUnusedFontStacks({bold, FontStack{"Unknown"}});
    EXPECT_EQ(manager->getFontStacks(), FontStackSet{bold});
    EXPECT_EQ(fileSource.live(), 1);
    EXPECT_EQ(fileSource.cancelled(), 1);

    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}}))};
    request(tile, {{regular, {0x41}}});
    EXPECT_EQ(requestedURLs().size(), 3u);
    EXPECT_EQ(requestedURLs().back(), url("Regular", "0-255"));
    settle();
    // The first record waited on both stacks. The one answer comes from the second request, which
    // asked for Regular alone.
    ASSERT_EQ(tile.answers.size(), 1u) << "the dropped request is never answered";
    EXPECT_EQ(tile.lastIDs(regular), (std::map<GlyphID, bool>{{0x41, true}}));
}

// Removing a requestor does not cancel downloads: the range is shared, and its glyphs are stored
// for later use. The load is still reported to the observer.
TEST_F(GlyphManagerTest, ARemovedRequestorHearsNothingAndItsRangesStayRequested) {
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}}))};
    RecordingRequestor gone;
    RecordingRequestor staying;
    request(gone, {{regular, {0x41}}});
    request(staying, {{regular, {0x41}}, {bold, {0x41}}});
    manager->removeRequestor(gone);
    EXPECT_EQ(fileSource.live(), 2);
    settle();
    EXPECT_TRUE(gone.answers.empty());
    EXPECT_TRUE(staying.answers.empty()) << "still waits on its bold range";
    EXPECT_EQ(observer.loaded.size(), 1u);
}

// The callback changes the manager while it is handling a response: it makes a new request and
// drops the very stack that is being answered. The manager must not rely on that stack's entry
// once it has called a requestor.
TEST_F(GlyphManagerTest, ARequestorAnsweredInsideAResponseMayAskAgain) {
    class AskingAgain final : public GlyphRequestor {
    public:
        void onGlyphsAvailable(GlyphMap, FontFaceRuns) override {
            // Asks again on the first call alone. The second answer would otherwise start another
            // round.
            if (++calls == 1) {
                again();
            }
        }
        std::function<void()> again;
        int calls = 0;
    };
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}, {0x42, 2}}))};
    answers[url("Bold%2cFallback", "0-255")] = {answer(rangeFile({{0x41, 3}}))};
    AskingAgain tile;
    tile.again = [&] {
        request(tile, {{regular, {0x42}}, {bold, {0x41}}});
        manager->dropUnusedFontStacks({bold});
    };
    request(tile, {{regular, {0x41}}});
    settle();
    // The second request had just Bold left to wait for, so it is answered even though Regular was
    // dropped in the meantime.
    EXPECT_EQ(tile.calls, 2);
    EXPECT_EQ(manager->getFontStacks(), FontStackSet{bold});
}

// Both requestors wait on one range, so the list of those to be answered shrinks while it is being
// worked through. The manager has to check before each call that the requestor is still
// registered.
TEST_F(GlyphManagerTest, ARequestorRemovedWhileARangeAnswersIsNotAnswered) {
    // Whichever is answered first removes the other, as a tile's destruction would.
    class Removing final : public GlyphRequestor {
    public:
        void onGlyphsAvailable(GlyphMap, FontFaceRuns) override {
            ++calls;
            removeOther();
        }
        std::function<void()> removeOther;
        int calls = 0;
    };
    answers[url("Regular", "0-255")] = {answer(rangeFile({{0x41, 1}}))};
    Removing a;
    Removing b;
    a.removeOther = [&] { manager->removeRequestor(b); };
    b.removeOther = [&] { manager->removeRequestor(a); };
    request(a, {{regular, {0x41}}});
    request(b, {{regular, {0x41}}});
    settle();
    // The order of the calls is left open, so the test checks the sum and not which of them was
    // answered.
    EXPECT_EQ(a.calls + b.calls, 1);
    EXPECT_EQ(observer.loaded.size(), 1u);
}
