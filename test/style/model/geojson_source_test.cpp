/*
 * Drives a GeoJSON source through loading, URL replacement, inline data, failures and destruction,
 * and compares what an observer heard, what was requested and what data ended up installed.
 * Answers come from a stub file source; their text is parsed off the test thread and the result
 * comes back later, so a test answers first, then waits for the recorder to fill, then looks at
 * the data. Taking the recorded calls also empties the recorder, so an expectation covers only
 * what happened since the previous one. The final test replaces the stub with the engine's own
 * resource loader and a scripted network.
 */
#include "style_test_util.hpp"

#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/main_resource_loader.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/geojson_tiling_data.hpp>

#include <storage/fake_file_source.hpp>
#include <support/test_support.hpp>

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using namespace std::chrono_literals;
using vlr::test::StubFileSource;
using Calls = std::vector<std::string>;

namespace {

// Guards logLines, because Qt runs a message handler on the thread that logs, which can be a pool
// thread while the test thread searches the lines.
std::mutex logMutex;
std::vector<std::string> logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(logMutex);
    logLines.push_back(text.toStdString());
}

// Matches a part of a line, so a case can give a fixed prefix such as "Failed to parse GeoJSON
// data: " and leave the parser's own detail open.
bool logged(const std::string& text) {
    std::lock_guard lock(logMutex);
    for (const auto& line : logLines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Turns notifications into text in the order they arrive, with the source's ID to tell two sources
// apart. The list has no lock, so the callbacks have to arrive on the thread that runs the test.
class SourceRecorder final : public SourceObserver {
public:
    void onSourceLoaded(Source& source) override { calls.push_back("loaded " + source.getID()); }
    void onSourceChanged(Source& source) override { calls.push_back("changed " + source.getID()); }
    void onSourceError(Source& source, std::exception_ptr error) override {
        calls.push_back("error " + source.getID() + ": " + util::toString(error));
    }
    void onSourceDescriptionChanged(Source& source) override {
        calls.push_back("description " + source.getID());
    }
    // Swaps in an empty list, so a notification that was already checked cannot satisfy or spoil a
    // later expectation.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

const std::string url = "https://example.com/data.geojson";

// Places point i at [i, 0], so points(2) holds [0, 0] and [1, 0]. Tests give competing answers
// different counts and read the count back to learn which answer was installed.
std::string points(int count) {
    std::string text = R"({"type": "FeatureCollection", "features": [)";
    for (int i = 0; i < count; ++i) {
        text += std::string(i ? "," : "") + R"({"type": "Feature", "properties": {}, "geometry": )" +
                R"({"type": "Point", "coordinates": [)" + std::to_string(i) + ", 0]}}";
    }
    return text + "]}";
}

// The features of tile 0/0/0, as the render side would ask for them.
std::size_t featureCount(const std::shared_ptr<GeoJSONData>& data) {
    // Starts unset because zero is a real result: an empty collection answers with 0 features,
    // which must not look like a tile that has not been delivered yet.
    std::optional<std::size_t> count;
    data->getTile({0, 0, 0}, [&](TileFeatures features) { count = features.size(); });
    EXPECT_TRUE(test::waitFor([&] { return count.has_value(); }));
    return count.value_or(0);
}

// Lets results that are still on their way arrive.
void settle() {
    // The condition is never met, so the wait uses up its whole 100 ms. Tests call this before
    // they assert that nothing more arrived; without it, such a check would pass simply by being
    // early.
    test::waitFor([] { return false; }, 100ms);
}

class GeoJSONSourceTest : public ::testing::Test {
protected:
    void SetUp() override { source.setObserver(&recorder); }

    // Waits for the source to report the load of the latest answer.
    void waitLoaded() {
        // Any notification ends the wait, so an error shows up as a mismatch below instead of a
        // timeout. The recorder must be empty on entry, or an older call would end the wait at
        // once.
        ASSERT_TRUE(test::waitFor([&] { return !recorder.calls.empty(); }));
        EXPECT_EQ(recorder.take(), Calls{"loaded g"});
        EXPECT_TRUE(source.isLoaded());
    }

    // The file source and the recorder are declared before the source and so are destroyed after
    // it: a source cancels its request as it goes away and has the recorder as its observer until
    // then.
    StubFileSource fileSource;
    SourceRecorder recorder;
    GeoJSONSource source{"g"};
};

} // namespace

TEST_F(GeoJSONSourceTest, StartsWithTheSharedDefaults) {
    const GeoJSONSource other("other");
    // Compares the pointers, not the fields: two sources built without options must hold the same
    // object.
    ASSERT_EQ(source.getOptions(), other.getOptions()) << "one shared options object";
    const GeoJSONOptions& options = *source.getOptions();
    EXPECT_EQ(options.minzoom, 0);
    EXPECT_EQ(options.maxzoom, 18);
    EXPECT_EQ(options.tileSize, 512);
    EXPECT_EQ(options.buffer, 128);
    EXPECT_EQ(options.tolerance, 0.375);
    EXPECT_FALSE(options.lineMetrics);
    EXPECT_FALSE(options.cluster);
    EXPECT_EQ(options.clusterRadius, 50);
    EXPECT_EQ(options.clusterMaxZoom, 17);
    EXPECT_EQ(options.clusterMinPoints, 2u);
    EXPECT_TRUE(options.clusterProperties.empty());

    EXPECT_EQ(source.getType(), SourceType::GeoJSON);
    EXPECT_FALSE(source.isLoaded());
    EXPECT_FALSE(source.getAttribution());
    EXPECT_FALSE(source.impl().data);
    EXPECT_FALSE(source.impl().prefetchDelta);
    EXPECT_TRUE(source.acceptsLayerType(test::geometryLayerInfo));
    EXPECT_FALSE(source.acceptsLayerType(test::rasterLayerInfo));
}

// The state flips inside startLoading without a callback, so code that waits for onSourceLoaded
// would wait in vain on a source that has no URL.
TEST_F(GeoJSONSourceTest, WithoutURLLoadsAtOnceWithNothingToSay) {
    source.startLoading(fileSource);
    EXPECT_TRUE(source.isLoaded());
    EXPECT_FALSE(source.impl().data);
    EXPECT_TRUE(fileSource.requests.empty());
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(GeoJSONSourceTest, ReplacingTheURL) {
    source.setURL("https://example.com/first.geojson");
    EXPECT_TRUE(recorder.take().empty()) << "nothing to restart before the first load";
    source.startLoading(fileSource);
    source.startLoading(fileSource);
    ASSERT_EQ(fileSource.requests.size(), 1u) << "one request per source";
    EXPECT_EQ(fileSource.requests[0]->resource.kind, Resource::Kind::Source);
    EXPECT_EQ(fileSource.requests[0]->resource.url, "https://example.com/first.geojson");

    // A new URL during a pending load cancels the request and announces a changed description, not
    // an error. The cancelled request stays in the stub's list, so its replacement is found at
    // index 1.
    source.setURL(url);
    EXPECT_EQ(recorder.take(), Calls{"description g"});
    EXPECT_FALSE(source.isLoaded());
    EXPECT_TRUE(fileSource.requests[0]->cancelled);
    source.startLoading(fileSource);
    ASSERT_EQ(fileSource.requests.size(), 2u);
    EXPECT_EQ(fileSource.requests[1]->resource.url, url);
    fileSource.respond(url, StubFileSource::data(points(1)));
    waitLoaded();

    // The same URL once more still counts as a change: the finished load is given up and the
    // description is announced again.
    source.setURL(url);
    EXPECT_EQ(recorder.take(), Calls{"description g"});
    EXPECT_FALSE(source.isLoaded());
}

TEST_F(GeoJSONSourceTest, AnswersWithoutDataAreErrors) {
    source.setURL(url);
    source.startLoading(fileSource);
    Response notModified;
    notModified.notModified = true;
    Response empty;
    empty.noContent = true;
    // One request takes all three answers. The error and the empty answer are reported before
    // respond returns, so no wait is needed, while the not-modified answer adds no call: three
    // answers, two entries.
    fileSource.respond(url, StubFileSource::error("timed out"));
    fileSource.respond(url, empty);
    fileSource.respond(url, notModified);
    EXPECT_EQ(recorder.take(), (Calls{"error g: timed out", "error g: unexpectedly empty GeoJSON"}));
    EXPECT_FALSE(source.isLoaded());
    EXPECT_FALSE(source.impl().data);

    // No second startLoading comes before this: the request outlived the failures and can still
    // deliver data.
    fileSource.respond(url, StubFileSource::data(points(2)));
    waitLoaded();
    ASSERT_TRUE(source.impl().data);
    EXPECT_EQ(featureCount(source.impl().data), 2u);
}

// A parse failure goes to the log and not to the observer. The source then counts as loaded with
// null data, so isLoaded alone does not promise that there is something to draw.
TEST_F(GeoJSONSourceTest, TextThatDoesNotParseLoadsTheSourceWithoutData) {
    // The handler is global to the process, so the one it displaces is kept and put back after the
    // loop.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    struct Case {
        const char* name;
        std::shared_ptr<const GeoJSONOptions> options;
        std::string text;
        bool hasData;
        const char* log;
    };
    auto clustered = std::make_shared<GeoJSONOptions>();
    clustered->cluster = true;
    const Case cases[] = {
        {"broken JSON", nullptr, "{\"type\": ", false, "Failed to parse GeoJSON data: "},
        {"not GeoJSON", nullptr, R"({"type": "Nonsense"})", false, "Failed to parse GeoJSON data: "},
        // The clusterer skips what is not a point; nothing throws on the pool.
        {"clustered lines", clustered,
         R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {},
             "geometry": {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}}]})",
         true, "Clustering skipped 1 features whose geometry is not a point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Null options in the table stand for the shared defaults. The ID repeats the fixture's
        // "g" so that one expected string serves the whole table.
        GeoJSONSource clusteredSource("g", c.options ? c.options : GeoJSONOptions::defaultOptions());
        clusteredSource.setObserver(&recorder);
        clusteredSource.setURL(url);
        clusteredSource.startLoading(fileSource);
        fileSource.respond(url, StubFileSource::data(c.text));
        ASSERT_TRUE(test::waitFor([&] { return !recorder.calls.empty(); }));
        EXPECT_EQ(recorder.take(), Calls{"loaded g"});
        EXPECT_TRUE(clusteredSource.isLoaded());
        EXPECT_EQ(bool(clusteredSource.impl().data), c.hasData);
        // The log line is waited for separately, since it need not be there yet when the load is
        // announced.
        EXPECT_TRUE(test::waitFor([&] { return logged(c.log); }));
        // The cases share one URL, so the finished request is removed before the next source makes
        // its own.
        fileSource.requests.clear();
    }
    qInstallMessageHandler(previous);
}

TEST_F(GeoJSONSourceTest, OnlyTheLatestAnswerIsInstalled) {
    source.setURL(url);
    source.startLoading(fileSource);
    // Both are handed to the parser before either result can come back to this thread.
    fileSource.respond(url, StubFileSource::data(points(1)));
    fileSource.respond(url, StubFileSource::data(points(3)));
    // Two answers give a single load. A count of 3 and not 1 then shows that the second answer was
    // the one kept.
    waitLoaded();
    settle();
    EXPECT_TRUE(recorder.take().empty()) << "the earlier result is dropped";
    EXPECT_EQ(featureCount(source.impl().data), 3u);
}

TEST_F(GeoJSONSourceTest, InlineDataCancelsTheRequestAndWinsOverAParseUnderWay) {
    source.setURL(url);
    source.startLoading(fileSource);
    fileSource.respond(url, StubFileSource::data(points(3)));
    // Inline data takes effect within the call and is announced as a change, not as a load. An
    // empty collection is used so that 0 features can be told from the 3 of the answer still being
    // parsed.
    source.setGeoJSON(FeatureCollection{});
    EXPECT_EQ(recorder.take(), Calls{"changed g"});
    EXPECT_TRUE(fileSource.requests[0]->cancelled);
    EXPECT_TRUE(source.isLoaded()) << "the parse that was dropped cannot mark it loaded";
    ASSERT_TRUE(source.impl().data);
    EXPECT_NE(dynamic_cast<GeoJSONTilingData*>(source.impl().data.get()), nullptr);
    settle();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(featureCount(source.impl().data), 0u) << "the older answer did not replace the inline data";
}

TEST_F(GeoJSONSourceTest, AParseOfTheOldURLDoesNotLoadTheNewOne) {
    source.setURL("https://example.com/old.geojson");
    source.startLoading(fileSource);
    fileSource.respond("https://example.com/old.geojson", StubFileSource::data(points(3)));
    source.setURL(url);
    EXPECT_EQ(recorder.take(), Calls{"description g"});
    source.startLoading(fileSource);
    // Gives the old parse time to finish. If its result were accepted, the source would report a
    // load and hold three features that belong to the replaced URL.
    settle();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_FALSE(source.isLoaded()) << "still waiting for the new URL";
    EXPECT_FALSE(source.impl().data);
    fileSource.respond(url, StubFileSource::data(points(1)));
    waitLoaded();
    EXPECT_EQ(featureCount(source.impl().data), 1u);
}

TEST_F(GeoJSONSourceTest, AURLGivenBeforeInlineDataIsStillLoaded) {
    source.setURL(url);
    // Before loading has started there is no request to cancel, and the URL is kept. A bare
    // geometry counts as one feature, which the two points of the answer replace later.
    source.setGeoJSON(Geometry(Point<double>{1, 2}));
    EXPECT_EQ(recorder.take(), Calls{"changed g"});
    EXPECT_EQ(featureCount(source.impl().data), 1u);
    source.startLoading(fileSource);
    ASSERT_EQ(fileSource.requests.size(), 1u);
    fileSource.respond(url, StubFileSource::data(points(2)));
    waitLoaded();
    EXPECT_EQ(featureCount(source.impl().data), 2u);
}

TEST_F(GeoJSONSourceTest, ASourceDestroyedDuringAParseHearsNothing) {
    auto doomed = std::make_unique<GeoJSONSource>("doomed");
    doomed->setObserver(&recorder);
    doomed->setURL(url);
    doomed->startLoading(fileSource);
    fileSource.respond(url, StubFileSource::data(points(2)));
    // The parse may still be running here, and its result must find no source to report to. The
    // stub keeps the request, so its cancelled flag can be read after the source is gone.
    doomed.reset();
    EXPECT_TRUE(fileSource.requests[0]->cancelled);
    settle();
    EXPECT_TRUE(recorder.take().empty());
}

// The whole path: the engine's resource loader on its own thread, a network that answers from
// a script, the parse on the pool, and the result back on this thread.
TEST_F(GeoJSONSourceTest, LoadsThroughTheResourceLoader) {
    auto* manager = FileSourceManager::get();
    // The factory is registered with a shared manager, so the current one is taken out first and
    // kept for the end of the test.
    auto previous = manager->unregisterFileSourceFactory(FileSourceType::Network);
    manager->registerFileSourceFactory(
        FileSourceType::Network, [](const ResourceOptions&, const ClientOptions&) {
            return std::make_unique<test::FakeFileSource>(
                "network", [](const Resource& r) { return r.url.rfind("https://", 0) == 0; },
                [](const Resource& r) {
                    Response response;
                    if (r.url == url) {
                        response.data = std::make_shared<const std::string>(points(4));
                    } else {
                        response.error = std::make_unique<const Response::Error>(
                            Response::Error::Reason::NotFound, "not found");
                    }
                    return std::vector<Response>{response};
                });
        });
    {
        // The inner scope destroys the loader before the factory it relied on is taken away below.
        MainResourceLoader loader{ResourceOptions(), ClientOptions()};
        GeoJSONSource missing("missing");
        missing.setObserver(&recorder);
        missing.setURL("https://example.com/missing.geojson");
        missing.startLoading(loader);
        source.setURL(url);
        source.startLoading(loader);
        ASSERT_TRUE(test::waitFor([&] { return recorder.calls.size() >= 2; }));
        settle();
        auto calls = recorder.take();
        // The two loads finish in no fixed order, so the calls are sorted; "error missing" comes
        // before "loaded g" alphabetically.
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, (Calls{"error missing: not found", "loaded g"}));
        EXPECT_FALSE(missing.isLoaded());
        EXPECT_TRUE(source.isLoaded());
        EXPECT_EQ(featureCount(source.impl().data), 4u);
    }
    manager->unregisterFileSourceFactory(FileSourceType::Network);
    if (previous) {
        manager->registerFileSourceFactory(FileSourceType::Network, previous);
    }
}
