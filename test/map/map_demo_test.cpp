/*
 * Draws real maps over small demo archives, from the style's JSON through the file sources to a
 * renderer on a recording backend, with everything rendered on the test's own thread. A test
 * builds a DemoMap, loads a style made by styleOver and then renders in a loop until the observer
 * or the still image's callback has what it waits for. The observer's tile sets then show which
 * tiles were touched, parsed or failed. The archive tests run once for each archive format.
 */
#include "support/demo_data.hpp"
#include "support/log_lines.hpp"
#include "support/recording_backend.hpp"
#include "support/test_renderer_frontend.hpp"
#include "support/test_support.hpp"

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/style/style.hpp>
#include <vlr/util/tile_id.hpp>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// A tile enters tiles at its first reported action, whichever that is, and parsed or failed by how
// it goes on, so both of those are subsets of tiles. Being sets, they take repeated actions for
// one tile without counting it twice.
class LoadingObserver final : public MapObserver {
public:
    void onDidFinishLoadingMap() override { ++finishedLoading; }
    void onDidFailLoadingMap(MapLoadFailure, const std::string& message) override {
        failures.push_back(message);
    }
    void onTileAction(TileAction action, const OverscaledTileID& id, const std::string& sourceID) override {
        // The annotations' source covers every view as well; these tests follow the style's own.
        if (sourceID == AnnotationManager::SourceID) {
            return;
        }
        tiles.insert(id);
        if (action == TileAction::EndParse) {
            parsed.insert(id);
        } else if (action == TileAction::Error) {
            failed.insert(id);
        }
    }

    int finishedLoading = 0;
    std::vector<std::string> failures;
    std::set<OverscaledTileID> tiles;
    std::set<OverscaledTileID> parsed;
    std::set<OverscaledTileID> failed;
};

// Takes the source as JSON text and places it under the id "demo", with one fill layer that reads
// the source layer "countries".
std::string styleOver(const std::string& source) {
    return R"({"version": 8, "sources": {"demo": )" + source +
           R"(}, "layers": [{"id": "countries", "type": "fill", "source": "demo", "source-layer": "countries"}]})";
}

// An engine map drawn by a renderer on the recording backend, on this thread.
struct DemoMap {
    DemoMap(MapMode mode, double zoom, LatLng centre = {0, 0})
        : map(frontend, observer, MapOptions().withMapMode(mode).withSize({512, 512}), ResourceOptions()) {
        // The camera is set before any style is loaded, so the first view is already the one the
        // test asks for.
        CameraOptions camera;
        camera.center = centre;
        camera.zoom = zoom;
        map.jumpTo(camera);
    }

    // Renders each update the map sends, and lets the file sources answer, until the
    // predicate holds; answers its last value.
    bool renderUntil(const std::function<bool()>& done) {
        // Rendering comes before the check, so the predicate sees the effects of the newest frame.
        return test::waitFor([&] {
            frontend.render();
            return done();
        });
    }

    // Renders a still image; answers its error text, empty for success.
    std::optional<std::string> renderStill() {
        // Stays empty until the callback runs, which keeps "no answer yet" apart from the empty
        // text that means success.
        std::optional<std::string> answer;
        map.renderStillImage([&](std::exception_ptr error) {
            answer = "";
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    answer = e.what();
                }
            }
        });
        EXPECT_TRUE(renderUntil([&] { return answer.has_value(); }));
        return answer;
    }

    // The order matters: the frontend refers to the backend, and the map to the frontend and the
    // observer, so the map has to go first on destruction.
    test::RecordingBackend backend;
    test::TestRendererFrontend frontend{backend};
    LoadingObserver observer;
    Map map;
};

struct Archive {
    const char* name;
    std::string (*sourceURL)(const std::string& pmtilesPath);
};

const Archive archives[] = {
    {"MBTiles", [](const std::string&) { return "mbtiles://" + test::demoMBTilesPath(); }},
    {"PMTiles", [](const std::string& pmtiles) { return "pmtiles://file://" + pmtiles; }},
};

class DemoArchiveTest : public ::testing::TestWithParam<Archive> {
protected:
    // Writes the PMTiles archive once for the suite, not for each test. The directory is removed
    // with its contents when TearDownTestSuite resets the pointer.
    static void SetUpTestSuite() {
        directory_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(directory_->isValid());
        pmtiles_ = test::writeDemoPMTiles(directory_->path().toStdString());
    }
    static void TearDownTestSuite() { directory_.reset(); }

    // GetParam has a value only while a parameterised test runs, so this can't be called from the
    // suite's set-up.
    static std::string style() {
        return styleOver(R"({"type": "vector", "url": ")" + GetParam().sourceURL(pmtiles_) + R"("})");
    }

    static inline std::unique_ptr<QTemporaryDir> directory_;
    static inline std::string pmtiles_;
};

TEST_P(DemoArchiveTest, OneSourceStyleReachesTheLoadedState) {
    DemoMap demo(MapMode::Continuous, 2);
    demo.map.getStyle().loadJSON(style());
    ASSERT_TRUE(demo.renderUntil([&] { return demo.observer.finishedLoading > 0; }));
    EXPECT_TRUE(demo.map.isFullyLoaded());
    EXPECT_EQ(demo.observer.finishedLoading, 1);
    EXPECT_TRUE(demo.observer.failures.empty());
    // Overscaled zoom 2, world copy 0, then z 2, x 1, y 1: of the four by four tiles at zoom 2,
    // the one just northwest of the centre at 0, 0.
    EXPECT_TRUE(demo.observer.parsed.contains(OverscaledTileID(2, 0, 2, 1, 1)));
    EXPECT_TRUE(demo.observer.failed.empty());
}

TEST_P(DemoArchiveTest, BeyondZoomFiveTilesAreOverscaledFromZoomFive) {
    DemoMap demo(MapMode::Static, 6.5, {48, 10});
    demo.map.getStyle().loadJSON(style());
    EXPECT_EQ(demo.renderStill(), "");
    // Without a parsed tile the loop below could pass by checking nothing.
    ASSERT_FALSE(demo.observer.parsed.empty());
    EXPECT_TRUE(demo.observer.failed.empty());
    // A still image fetches no parents: every tile is one of the view's.
    for (const OverscaledTileID& id : demo.observer.tiles) {
        // Zoom 6.5 asks for tiles of zoom 6, and these are cut from the archive's tiles of zoom 5.
        EXPECT_EQ(id.overscaledZ, 6) << util::toString(id);
        EXPECT_EQ(id.canonical.z, 5) << util::toString(id);
    }
}

// The name becomes the end of the test's name, as in OneSourceStyleReachesTheLoadedState/PMTiles,
// so a failure tells the format.
INSTANTIATE_TEST_SUITE_P(Archives, DemoArchiveTest, ::testing::ValuesIn(archives),
                         [](const ::testing::TestParamInfo<Archive>& archive) {
                             return std::string(archive.param.name);
                         });

TEST(DemoMap, TilesetWithoutTemplateGivesOneTileError) {
    const std::string style = styleOver(R"({"type": "vector", "tiles": []})");
    {
        test::LogLines log;
        DemoMap demo(MapMode::Continuous, 2);
        demo.map.getStyle().loadJSON(style);
        // Going from zoom 2 to 4 calls for different tiles, yet the error belongs to the tileset:
        // three renders leave one log line and no tile action.
        for (const double zoom : {2.0, 4.0, 4.5}) {
            CameraOptions camera;
            camera.zoom = zoom;
            demo.map.jumpTo(camera);
            ASSERT_TRUE(demo.frontend.render()) << zoom;
        }
        EXPECT_TRUE(demo.observer.tiles.empty());
        EXPECT_EQ(log.with("Failed to load tile").size(), 1u);
    }
    // A still image can't wait for tiles that will never come, so the same error ends the request
    // and arrives as its answer.
    DemoMap still(MapMode::Static, 2);
    still.map.getStyle().loadJSON(style);
    EXPECT_EQ(still.renderStill(), "Tileset has no tile URL template");
}

} // namespace
