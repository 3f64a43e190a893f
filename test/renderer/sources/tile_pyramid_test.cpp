/*
 * Drives a TilePyramid through successive updates and checks which tiles it holds, draws, caches
 * or drops. The fixture owns the camera state, the source and the zoom range, and its update
 * passes them to the pyramid together with a callback that makes StubTiles. A test places the
 * camera, updates, notes the ids, changes something and updates again, since the fixture hands its
 * state to the pyramid only in update. The last test checks TileRange alone, without the fixture.
 */
#include "renderer/stub_tile.hpp"
#include "support/log_lines.hpp"

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/sources/tile_pyramid.hpp>
#include <vlr/renderer/sources/tile_range.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/tile/tile.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

namespace vlr {
namespace {

using test::StubTile;

class TilePyramidTest : public ::testing::Test {
protected:
    TilePyramidTest() {
        state.setSize({1024, 768});
        state.setMaxZoom(22);
    }

    void moveTo(double longitude, double zoom) { state.setLatLngZoom(LatLng(0, longitude), zoom); }

    // Runs one pyramid pass over the fixture's present state. Source, zoomRange and loadOnCreate
    // are read during the call, so a test changes them beforehand. The callback runs when the
    // pyramid wants a tile it cannot supply itself, which makes the growth of created a measure of
    // reuse.
    void update(bool needsRendering = true, MapMode mode = MapMode::Continuous, std::uint8_t prefetch = 0) {
        // The initializers are positional and must keep the order in which TileParameters declares
        // its members.
        const TileParameters parameters{1.0f,
                                        0,
                                        state,
                                        nullptr,
                                        mode,
                                        {},
                                        nullptr,
                                        nullptr,
                                        prefetch,
                                        pool,
                                        3.0,
                                        1.0,
                                        std::numbers::pi / 3,
                                        0.0,
                                        nullptr};
        pyramid.update({}, needsRendering, false, parameters, *source, 512, zoomRange, std::nullopt,
                       [this](const OverscaledTileID& id, TileObserver* observer) {
                           auto tile = std::make_unique<StubTile>(id, observer);
                           if (loadOnCreate) {
                               tile->setLoaded();
                           }
                           // The raw pointer is taken before the return hands ownership to the
                           // pyramid. It dangles once the pyramid frees the tile, so the tests
                           // look only at the size of created and never follow its pointers.
                           created.push_back(tile.get());
                           return tile;
                       });
    }

    // Copies the ids out, so that a set taken before an update can be compared with the pyramid
    // after it.
    std::set<OverscaledTileID> liveIDs() const {
        std::set<OverscaledTileID> ids;
        for (const auto& [id, tile] : pyramid.getTiles()) {
            ids.insert(id);
        }
        return ids;
    }

    std::set<UnwrappedTileID> renderedIDs() const {
        std::set<UnwrappedTileID> ids;
        for (const auto& [id, tile] : pyramid.getRenderedTiles()) {
            ids.insert(id);
        }
        return ids;
    }

    void loadAll() {
        for (const auto& [id, tile] : pyramid.getTiles()) {
            // The cast holds because the tiles in the pyramid all come from the callback in
            // update, which makes nothing but StubTiles.
            static_cast<StubTile&>(*tile).setLoaded();
        }
    }

    TransformState state;
    // Declared before the pyramid, which is constructed from it. Members are destroyed in reverse,
    // so the pyramid goes first, while the pool, the source and the state still exist.
    SchedulerHandle pool;
    std::unique_ptr<style::TileSource::Impl> source =
        std::make_unique<style::TileSource::Impl>(style::SourceType::Vector, "source", 512);
    std::pair<std::uint8_t, std::uint8_t> zoomRange{0, 22};
    // While true, new tiles are loaded and renderable from the start; false leaves them waiting
    // until loadAll.
    bool loadOnCreate = true;
    std::vector<StubTile*> created;
    TilePyramid pyramid{pool};
};

// The view is 1024 / 512 = 2 tiles wide and 768 / 512 = 1.5 high, and zooms 0 to 22 make 23
// levels. The product 34.5 is rounded down to 34.
TEST_F(TilePyramidTest, CacheSizeFollowsViewportAndZoomRange) {
    moveTo(0, 3);
    update();
    // floor(2 * 1.5 * 23 * 0.5)
    EXPECT_EQ(pyramid.getCache().getMaxSize(), 34u);
    pyramid.setCacheEnabled(false);
    update();
    EXPECT_EQ(pyramid.getCache().getMaxSize(), 0u);
}

TEST_F(TilePyramidTest, WholeTurnOfTheCentreKeepsTilesOnTheNextWorldCopy) {
    moveTo(10, 3);
    update();
    const auto before = liveIDs();
    const std::size_t made = created.size();
    ASSERT_FALSE(before.empty());
    std::map<OverscaledTileID, const Tile*> objects;
    for (const auto& [id, tile] : pyramid.getTiles()) {
        objects.emplace(id, tile.get());
    }

    // 370 is 10 plus a full turn of 360 degrees, so the same canonical tiles are wanted with a
    // wrap one higher.
    moveTo(370, 3);
    update();
    EXPECT_EQ(created.size(), made);
    std::set<OverscaledTileID> shifted;
    for (const auto& id : before) {
        OverscaledTileID moved = id;
        ++moved.wrap;
        shifted.insert(moved);
        const Tile* tile = pyramid.getTiles().at(moved).get();
        // The same object must sit under the new key with its own id changed too; a key and a tile
        // id that differ would mean the tile was only half moved.
        EXPECT_EQ(tile, objects.at(id));
        EXPECT_EQ(tile->id, moved);
    }
    EXPECT_EQ(liveIDs(), shifted);
    for (const auto& id : renderedIDs()) {
        EXPECT_GE(id.wrap, 0);
    }
}

TEST_F(TilePyramidTest, LoadedParentsStandInWhileChildrenLoad) {
    moveTo(0, 2);
    update();
    const auto parents = renderedIDs();
    ASSERT_FALSE(parents.empty());

    loadOnCreate = false;
    moveTo(0, 3);
    update();
    // The children are wanted but none is drawn yet; their zoom-2 parents are.
    for (const auto& id : renderedIDs()) {
        EXPECT_EQ(id.canonical.z, 2);
        EXPECT_TRUE(parents.contains(id));
    }
    EXPECT_FALSE(renderedIDs().empty());
    EXPECT_FALSE(pyramid.isLoaded());

    loadAll();
    // Loading a tile does not by itself change what is drawn; this second pass picks the zoom-3
    // tiles over their parents.
    update();
    for (const auto& id : renderedIDs()) {
        EXPECT_EQ(id.canonical.z, 3);
    }
}

TEST_F(TilePyramidTest, LoadedChildrenStandInForAMissingTile) {
    moveTo(0, 3);
    update();
    const auto children = renderedIDs();
    loadOnCreate = false;
    moveTo(0, 2);
    update();
    for (const auto& id : renderedIDs()) {
        EXPECT_EQ(id.canonical.z, 3);
        EXPECT_TRUE(children.contains(id));
    }
}

TEST_F(TilePyramidTest, TilesLeavingTheViewGoToTheCache) {
    moveTo(0, 3);
    update();
    const auto before = liveIDs();
    // At zoom 3 a tile spans 360 / 8 = 45 degrees and the view two tiles, about -45 to 45, so a
    // centre at 120 leaves the old tiles outside.
    moveTo(120, 6);
    update();
    for (const auto& id : before) {
        EXPECT_FALSE(pyramid.getTiles().contains(id));
        EXPECT_TRUE(pyramid.getCache().has(id));
        // getTile finds cached tiles as well, although getTiles no longer lists them.
        EXPECT_NE(pyramid.getTile(id), nullptr);
    }
    // Coming back revives them from the cache.
    const std::size_t made = created.size();
    moveTo(0, 3);
    update();
    EXPECT_EQ(created.size(), made);
    EXPECT_EQ(liveIDs(), before);
}

// The counterpart of the test above: a tile that never loaded is in neither the live set nor the
// cache, so getTile returns null.
TEST_F(TilePyramidTest, UnloadedTilesLeavingTheViewAreReleased) {
    loadOnCreate = false;
    moveTo(0, 3);
    update();
    const auto before = liveIDs();
    moveTo(120, 6);
    update();
    for (const auto& id : before) {
        EXPECT_EQ(pyramid.getTile(id), nullptr);
    }
}

TEST_F(TilePyramidTest, DisabledSourceKeepsNoTiles) {
    moveTo(0, 3);
    update();
    const auto before = liveIDs();
    // Without rendering, both the live and the drawn sets are emptied, but loaded tiles are kept
    // in the cache.
    update(false);
    EXPECT_TRUE(pyramid.getTiles().empty());
    EXPECT_TRUE(pyramid.getRenderedTiles().empty());
    for (const auto& id : before) {
        EXPECT_TRUE(pyramid.getCache().has(id));
    }
}

TEST_F(TilePyramidTest, TileModeTakesTheFirstTileWithOneWarning) {
    // Constructed before the update, so that the warning logged during it is captured.
    test::LogLines log;
    state.setSize({512, 512});
    // Halfway between tiles, so that the cover holds four.
    state.setLatLngZoom(LatLng(0, 0), 1);
    update(true, MapMode::Tile);
    EXPECT_EQ(pyramid.getRenderedTiles().size(), 1u);
    EXPECT_TRUE(log.waitFor("Provided camera options returned 4 tiles, only "));
    EXPECT_EQ(log.with("is taken in Tile mode.").size(), 1u);
}

TEST_F(TilePyramidTest, RasterSourceInTileModeKeepsEveryTile) {
    // Only the source type differs in effect from the test above: the limit of one tile does not
    // apply to raster.
    source = std::make_unique<style::TileSource::Impl>(style::SourceType::Raster, "raster", 512);
    state.setSize({512, 512});
    state.setLatLngZoom(LatLng(0, 0), 1);
    update(true, MapMode::Tile);
    EXPECT_EQ(pyramid.getRenderedTiles().size(), 4u);
}

TEST_F(TilePyramidTest, IdealZoomBelowTheSourceMinimumRendersNothing) {
    // The ideal zoom 3 is below the minimum of 5, and no tile is even requested.
    zoomRange = {5, 14};
    moveTo(0, 3);
    update();
    EXPECT_TRUE(pyramid.getRenderedTiles().empty());
    EXPECT_TRUE(created.empty());
}

TEST_F(TilePyramidTest, BeyondTheMaximumZoomTilesAreOverscaled) {
    zoomRange = {0, 5};
    moveTo(0, 7);
    update();
    ASSERT_FALSE(pyramid.getRenderedTiles().empty());
    for (const auto& [id, tile] : pyramid.getTiles()) {
        EXPECT_EQ(id.canonical.z, 5);
        // Data come from zoom 5, the highest in the range, while overscaledZ keeps the zoom 7 at
        // which they are shown.
        EXPECT_EQ(id.overscaledZ, 7);
    }
}

TEST(TileRange, BoundsLimitTheTiles) {
    const LatLngBounds bounds(LatLng(-10, -10), LatLng(10, 10));
    const auto range = TileRange::fromLatLngBounds(bounds, 0, 4);
    EXPECT_TRUE(range.contains({0, 0, 0}));
    // At zoom 4 a column is 22.5 degrees wide: longitude -10 falls in (180 - 10) / 22.5 = 7.6,
    // column 7, and 10 in 8.4, column 8. The rows come out as 7 and 8 too.
    EXPECT_TRUE(range.contains({4, 7, 7}));
    EXPECT_TRUE(range.contains({4, 8, 8}));
    EXPECT_FALSE(range.contains({4, 0, 0}));
    // This tile touches the bounds; it is refused because zoom 5 is above the range's maximum of
    // 4.
    EXPECT_FALSE(range.contains({5, 15, 15}));
    // Across the antimeridian the columns wrap.
    const auto wrapped = TileRange::fromLatLngBounds(LatLngBounds(LatLng(-10, 170), LatLng(10, 190)), 0, 4);
    // Longitude 170 falls in column 15 and 190, which is -170, in column 0, so the range runs from
    // 15 over the edge to 0 and leaves out column 8.
    EXPECT_TRUE(wrapped.contains({4, 15, 7}));
    EXPECT_TRUE(wrapped.contains({4, 0, 7}));
    EXPECT_FALSE(wrapped.contains({4, 8, 7}));
}

} // namespace
} // namespace vlr
