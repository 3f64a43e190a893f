/*
 * Drives a CustomGeometrySource whose host functions and tile callbacks write what they see into a
 * shared journal. Requests go to the source's loader through an actor reference that exists once
 * startLoading has run, and the loader calls back on the pool's threads. The tests therefore wait
 * until the journal has enough lines and then compare its whole content, which checks the order of
 * calls as well as their number.
 */
#include "style_test_util.hpp"

#include <vlr/style/sources/custom_geometry_source.hpp>

#include <support/test_support.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

std::string name(const CanonicalTileID& id) {
    return std::to_string(id.z) + "/" + std::to_string(id.x) + "/" + std::to_string(id.y);
}

class LoadRecorder final : public SourceObserver {
public:
    void onSourceLoaded(Source& source) override { calls.push_back("loaded " + source.getID()); }
    std::vector<std::string> calls;
};

// What the host and the tiles see, on the pool's threads.
class Journal {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    Lines lines() {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so a test can compare it while pool threads go on
        // adding lines.
        return lines_;
    }
    bool waitFor(std::size_t count) {
        // The lock is taken inside lines() for each look. Holding it here would keep add() out,
        // and lines() would lock a mutex its own thread already holds.
        return test::waitFor([&] { return lines().size() >= count; });
    }

private:
    std::mutex mutex_;
    Lines lines_;
};

class CustomGeometrySourceTest : public ::testing::Test {
protected:
    CustomGeometrySource::Options options() {
        CustomGeometrySource::Options result;
        result.fetchTileFunction = [this](const CanonicalTileID& id) { journal.add("fetch " + name(id)); };
        result.cancelTileFunction = [this](const CanonicalTileID& id) { journal.add("cancel " + name(id)); };
        result.zoomRange = {2, 14};
        result.tileOptions.tolerance = 0.5;
        result.tileOptions.buffer = 64;
        result.tileOptions.clip = true;
        return result;
    }
    CustomTileLoader::DataCallback tile(const std::string& tileName) {
        // The name is copied because the callback outlives this call. The data must hold a
        // FeatureCollection, as get asks for that type.
        return [this, tileName](GeoJSON data) {
            journal.add(tileName + " got " + std::to_string(data.get<FeatureCollection>().size()));
        };
    }
    // Needs startLoading first, since the reference is empty until then. The result refers into
    // the current implementation, which another startLoading replaces, so fetch it anew for each
    // use.
    const ActorRef<CustomTileLoader>& loaderRef() const { return *source->impl().loaderRef; }

    Journal journal;
    LoadRecorder recorder;
    test::StubFileSource fileSource;
    // Declared last, so it is built after the journal its functions write to and destroyed before
    // the journal, the recorder and the file source.
    std::unique_ptr<CustomGeometrySource> source = std::make_unique<CustomGeometrySource>("c", options());
};

} // namespace

TEST_F(CustomGeometrySourceTest, PublishesItsLoaderWhenItStartsLoading) {
    source->setObserver(&recorder);
    EXPECT_EQ(source->getType(), SourceType::CustomVector);
    EXPECT_FALSE(source->isLoaded());
    EXPECT_FALSE(source->impl().loaderRef);
    EXPECT_FALSE(source->getAttribution());
    EXPECT_TRUE(source->acceptsLayerType(test::geometryLayerInfo));
    EXPECT_FALSE(source->acceptsLayerType(test::rasterLayerInfo));
    EXPECT_EQ(source->impl().zoomRange, (std::pair<std::uint8_t, std::uint8_t>{2, 14}));
    const auto tileOptions = source->impl().tileOptions;
    EXPECT_EQ(tileOptions->tolerance, 0.5);
    // options() sets neither the tile size nor wrap, so 512 and false are the defaults.
    EXPECT_EQ(tileOptions->tileSize, 512);
    EXPECT_EQ(tileOptions->buffer, 64);
    EXPECT_TRUE(tileOptions->clip);
    EXPECT_FALSE(tileOptions->wrap);

    source->startLoading(fileSource);
    // Keeping the first implementation alive also keeps its address in use, so the second one
    // cannot compare equal by landing in the same place.
    const auto first = source->baseImpl;
    source->startLoading(fileSource);
    EXPECT_EQ(recorder.calls, (Lines{"loaded c", "loaded c"}));
    EXPECT_NE(source->baseImpl, first);
    EXPECT_TRUE(source->isLoaded());
    ASSERT_TRUE(source->impl().loaderRef);
    EXPECT_EQ(source->impl().tileOptions, tileOptions) << "shared by every implementation";
    EXPECT_EQ(source->impl().zoomRange, (std::pair<std::uint8_t, std::uint8_t>{2, 14}));
    EXPECT_TRUE(fileSource.requests.empty());
    EXPECT_FALSE(source->getAttribution());
}

TEST_F(CustomGeometrySourceTest, FetchCancelAndInvalidateReachTheLoaderInOrder) {
    source->startLoading(fileSource);
    loaderRef().invoke(&CustomTileLoader::fetchTile, OverscaledTileID(3, 0, {3, 1, 2}), tile("a"));
    loaderRef().invoke(&CustomTileLoader::cancelTile, OverscaledTileID(3, 0, {3, 1, 2}));
    source->invalidateTile({3, 1, 2});
    source->setTileData({3, 1, 2}, FeatureCollection{{Point<double>{1, 1}, {}, {}}});
    loaderRef().invoke(&CustomTileLoader::fetchTile, OverscaledTileID(4, 0, {3, 1, 2}), tile("b"));
    // Tile 3/1/2 spans longitudes -135 to -90 and latitudes of about 41 to 66.5, so it lies within
    // this region.
    source->invalidateRegion(LatLngBounds(LatLng{-80, -170}, LatLng{80, 170}));
    loaderRef().invoke(&CustomTileLoader::removeTile, OverscaledTileID(3, 0, {3, 1, 2}));
    // Invalidating fetches again although the tile was cancelled, and the data then reaches "a".
    // Tile "b" has another overscaled zoom but the same canonical tile, so it is served from the
    // data already there without a fetch. The region causes one fetch for both, and removing "a"
    // cancels although "b" remains.
    const Lines expected{"fetch 3/1/2", "cancel 3/1/2", "fetch 3/1/2", "a got 1",
                         "b got 1",     "fetch 3/1/2",  "cancel 3/1/2"};
    ASSERT_TRUE(journal.waitFor(expected.size()));
    EXPECT_EQ(journal.lines(), expected);
}

TEST_F(CustomGeometrySourceTest, DataNobodyAskedForIsDropped) {
    source->startLoading(fileSource);
    // Had this been kept, the request below would be answered with "a got 0" and the host would
    // not be asked.
    source->setTileData({1, 0, 0}, FeatureCollection{});
    loaderRef().invoke(&CustomTileLoader::fetchTile, OverscaledTileID(1, 0, {1, 0, 0}), tile("a"));
    ASSERT_TRUE(journal.waitFor(1));
    EXPECT_EQ(journal.lines(), Lines{"fetch 1/0/0"}) << "asked for, not served from the dropped data";
}

TEST_F(CustomGeometrySourceTest, TheHostMayAnswerFromItsFetchFunction) {
    CustomGeometrySource::Options answering;
    // The function needs the source, which is built from the options holding that function, so the
    // pointer is filled in after construction and before the first fetch.
    CustomGeometrySource* self = nullptr;
    answering.fetchTileFunction = [&](const CanonicalTileID& id) {
        journal.add("fetch " + name(id));
        // Only posts to the loader, which runs it after this call.
        self->setTileData(id,
                          FeatureCollection{{Point<double>{0, 0}, {}, {}}, {Point<double>{1, 1}, {}, {}}});
    };
    auto host = std::make_unique<CustomGeometrySource>("host", answering);
    self = host.get();
    host->startLoading(fileSource);
    host->impl().loaderRef->invoke(&CustomTileLoader::fetchTile, OverscaledTileID(0, 0, {0, 0, 0}),
                                   tile("a"));
    ASSERT_TRUE(journal.waitFor(2));
    EXPECT_EQ(journal.lines(), (Lines{"fetch 0/0/0", "a got 2"}));
}

TEST_F(CustomGeometrySourceTest, AnImplementationOutlivingItsSourceReachesNothing) {
    source->startLoading(fileSource);
    const auto impl = std::static_pointer_cast<const CustomGeometrySource::Impl>(source->baseImpl);
    source.reset();
    impl->loaderRef->invoke(&CustomTileLoader::fetchTile, OverscaledTileID(1, 0, {1, 0, 0}), tile("a"));
    // That nothing happens cannot be waited for, so a condition that stays false lets 100 ms pass
    // in which a stray call would show.
    test::waitFor([] { return false; }, 100ms);
    EXPECT_TRUE(journal.lines().empty());
}
