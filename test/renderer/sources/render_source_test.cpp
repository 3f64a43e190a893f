/*
 * Tests what render sources have in common: which class the factory builds for a style type, how a
 * change of tile set affects the tiles, and what the tile lists hold after a frame is prepared. A
 * stub vector source stands in for real loading and counts the tiles it makes, so a test can tell
 * kept tiles from rebuilt ones. Control runs from update(), which fills the tile pyramid, to
 * prepare(), which builds the render tiles that the getters return. Update has to come first,
 * since prepare works on the tiles chosen there.
 */
#include "renderer/stub_tile.hpp"

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/debug_bucket.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/sources/render_image_source.hpp>
#include <vlr/renderer/sources/render_raster_dem_source.hpp>
#include <vlr/renderer/sources/render_raster_source.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/renderer/sources/render_vector_source.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/style/sources/custom_geometry_source.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/sources/tile_source.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace vlr {
namespace {

using test::StubTile;

// Counts the errors and ignores their content, because the tests ask how often a fault is
// reported.
class RecordingObserver final : public RenderSourceObserver {
public:
    void onTileError(RenderSource&, const OverscaledTileID&, std::exception_ptr) override { ++errors; }
    int errors = 0;
};

// A vector source whose tiles are stubs that load at once.
class StubVectorSource final : public RenderVectorSource {
public:
    using RenderVectorSource::RenderVectorSource;
    // Grows over the life of the source and is not reset by an update. Tests compare it before and
    // after a step: no change means that no tile was made.
    int created = 0;

protected:
    // The tile is marked as loaded before the pyramid receives it, so a single update() is enough
    // for it to be rendered.
    std::unique_ptr<Tile> createTile(const OverscaledTileID& id, const SourceUpdateParameters&,
                                     const Tileset&, TileObserver* tileObserver) override {
        ++created;
        auto tile = std::make_unique<StubTile>(id, tileObserver);
        tile->setLoaded();
        return tile;
    }
};

// Each call makes a new Impl, so a source that kept its tiles must have compared the tile sets by
// content and not by address. An empty optional is a source whose tile set is not known yet.
Immutable<style::Source::Impl> vectorImpl(std::optional<Tileset> tileset) {
    auto impl = std::make_shared<style::TileSource::Impl>(style::SourceType::Vector, "source", 512);
    impl->tileset = std::move(tileset);
    return impl;
}

class RenderSourceTest : public ::testing::Test {
protected:
    // The view is centred where four zoom-2 tiles meet and reaches 256 pixels into each. The
    // source's tiles are 512 pixels, so more than one tile is rendered and the order checks have
    // something to compare.
    RenderSourceTest() {
        state.setSize({512, 512});
        state.setLatLngZoom(LatLng(0, 0), 2);
    }

    void update(RenderSource& source, Immutable<style::Source::Impl> impl,
                MapMode mode = MapMode::Continuous) {
        const SourceUpdateParameters parameters{
            1.0f, 0,      state, nullptr, mode, {}, nullptr, nullptr, 0, pool, 3.0, 1.0, std::numbers::pi / 3,
            0.0,  nullptr};
        source.update(std::move(impl), {}, true, false, parameters);
    }

    TransformState state;
    SchedulerHandle pool;
};

TEST_F(RenderSourceTest, FactoryKnowsEverySourceTypeOfTheStyle) {
    EXPECT_NE(dynamic_cast<RenderVectorSource*>(RenderSource::create(vectorImpl(std::nullopt), pool).get()),
              nullptr);
    EXPECT_NE(RenderSource::create(std::make_shared<const style::GeoJSONSource::Impl>(
                                       "points", style::GeoJSONOptions::defaultOptions()),
                                   pool),
              nullptr);
    EXPECT_NE(RenderSource::create(std::make_shared<const style::CustomGeometrySource::Impl>(
                                       "custom", style::CustomGeometrySource::Options{}),
                                   pool),
              nullptr);
    const auto raster = std::make_shared<style::TileSource::Impl>(style::SourceType::Raster, "raster", 256);
    auto rasterSource = RenderSource::create(raster, pool);
    EXPECT_NE(dynamic_cast<RenderRasterSource*>(rasterSource.get()), nullptr);
    // The cast above would also accept a class derived from RenderRasterSource. This check makes
    // sure that a plain raster type does not yield the DEM source.
    EXPECT_EQ(dynamic_cast<RenderRasterDEMSource*>(rasterSource.get()), nullptr);
    const auto dem = std::make_shared<style::TileSource::Impl>(style::SourceType::RasterDEM, "dem", 256);
    EXPECT_NE(dynamic_cast<RenderRasterDEMSource*>(RenderSource::create(dem, pool).get()), nullptr);
    const style::ImageSource image("image", {LatLng(1, 0), LatLng(1, 1), LatLng(0, 1), LatLng(0, 0)});
    EXPECT_NE(dynamic_cast<RenderImageSource*>(RenderSource::create(image.baseImpl, pool).get()), nullptr);
    // For these two type values the factory has nothing to build and returns null, which a caller
    // of create() has to expect.
    for (const auto type : {style::SourceType(4), style::SourceType(9)}) {
        auto impl = std::make_shared<style::TileSource::Impl>(type, "other", 512);
        EXPECT_EQ(RenderSource::create(impl, pool), nullptr) << int(type);
    }
}

// Separates two states that both yield no tiles: a tile set not known yet is silent, while a known
// one without a URL template is an error.
TEST_F(RenderSourceTest, TilesetWithoutTemplateMakesNoTilesAndOneError) {
    StubVectorSource source(vectorImpl(std::nullopt), pool);
    RecordingObserver observer;
    source.setObserver(&observer);

    // No tile set yet: nothing happens.
    update(source, vectorImpl(std::nullopt));
    EXPECT_EQ(source.created, 0);
    EXPECT_FALSE(source.getCachedTileset());

    const auto empty = vectorImpl(Tileset{});
    update(source, empty);
    // The same Impl again, as happens when frames are drawn without a style change. The error must
    // not be reported once per frame.
    update(source, empty);
    EXPECT_EQ(source.created, 0);
    EXPECT_EQ(observer.errors, 1);
    // With no tile to wait for, the source counts as loaded, so the error does not keep it loading
    // for good.
    EXPECT_TRUE(source.isLoaded());

    update(source, vectorImpl(Tileset({"https://example.com/{z}/{x}/{y}.pbf"}, {0, 14})));
    // The earlier error does not stick: a usable tile set makes tiles, and the error count stays
    // at one.
    EXPECT_GT(source.created, 0);
    EXPECT_EQ(source.getMaxZoom(), 14);
    EXPECT_EQ(observer.errors, 1);
}

// The steps build on each other, each starting from the tile set the source kept from the step
// before. The counter is compared with the first update's count, so the test does not depend on
// how many tiles the view needs.
TEST_F(RenderSourceTest, ChangedTilesetStartsOverAndLostOneKeepsDrawingWhenContinuous) {
    StubVectorSource source(vectorImpl(std::nullopt), pool);
    update(source, vectorImpl(Tileset({"a/{z}/{x}/{y}"})));
    const int first = source.created;
    ASSERT_GT(first, 0);

    // An equal tile set, also with another encoding, keeps the tiles.
    Tileset other({"a/{z}/{x}/{y}"});
    other.encoding = Tileset::DEMEncoding::Terrarium;
    // The encoding is not part of the comparison, so changing it alone makes no new tiles.
    update(source, vectorImpl(other));
    EXPECT_EQ(source.created, first);

    update(source, vectorImpl(std::nullopt));
    EXPECT_TRUE(source.getCachedTileset());
    EXPECT_EQ(source.created, first);

    update(source, vectorImpl(Tileset({"b/{z}/{x}/{y}"})));
    // A new template makes the whole set once more and reuses none of the old tiles: if the first
    // update made 4, the total is now 8.
    EXPECT_EQ(source.created, 2 * first);

    // In static mode a lost tile set clears both the cached set and the pyramid, unlike the
    // continuous update above, which kept them.
    update(source, vectorImpl(std::nullopt), MapMode::Static);
    EXPECT_FALSE(source.getCachedTileset());
    EXPECT_TRUE(source.getTilePyramid().getTiles().empty());
}

TEST_F(RenderSourceTest, PreparedTilesAndTheirOrders) {
    StubVectorSource source(vectorImpl(std::nullopt), pool);
    // The list can be read before the first prepare: it is empty, not null, so callers can loop
    // over it without a check.
    EXPECT_NE(source.getRenderTiles(), nullptr);
    EXPECT_TRUE(source.getRenderTiles()->empty());

    update(source, vectorImpl(Tileset({"a/{z}/{x}/{y}"})));
    const TransformParameters transform(state);
    source.prepare(SourcePrepareParameters{transform, 0, nullptr, "source"});
    const auto tiles = source.getRenderTiles();
    ASSERT_EQ(tiles->size(), source.getTilePyramid().getRenderedTiles().size());
    ASSERT_FALSE(tiles->empty());
    EXPECT_EQ(source.getRenderTilesWithoutFading()->size(), tiles->size());

    const auto sorted = source.getRenderTilesSortedByRotatedY();
    // Equal pointers: the sorted list is built once per prepare and handed out again on later
    // calls.
    EXPECT_EQ(source.getRenderTilesSortedByRotatedY(), sorted);
    for (std::size_t i = 1; i < sorted->size(); ++i) {
        const auto& a = (*sorted)[i - 1].get().id.canonical;
        const auto& b = (*sorted)[i].get().id.canonical;
        // The view is not rotated, so the order is by plain row and then by column. Equal
        // positions fail the check, so a tile listed twice would be noticed.
        EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x));
    }
    source.prepare(SourcePrepareParameters{transform, 0, nullptr, "source"});
    // The old list is still held by the variable, so the new one cannot sit at the same address.
    // Different pointers therefore mean that it was built again.
    EXPECT_NE(source.getRenderTilesSortedByRotatedY(), sorted);

    const std::unique_ptr<RenderItem> item = source.createRenderItem();
    EXPECT_EQ(item->getName(), "source");
    EXPECT_FALSE(item->hasRenderPass(RenderPass::Translucent));
}

// Drawables keep the tile lists of the frame they were built in.
TEST_F(RenderSourceTest, TileListsOutliveTheNextPrepare) {
    StubVectorSource source(vectorImpl(std::nullopt), pool);
    update(source, vectorImpl(Tileset({"a/{z}/{x}/{y}"})));
    const TransformParameters transform(state);
    source.prepare(SourcePrepareParameters{transform, 0, nullptr, "source"});
    const RenderTiles lists[] = {source.getRenderTilesWithoutFading(),
                                 source.getRenderTilesSortedByRotatedY()};
    std::vector<std::vector<OverscaledTileID>> ids;
    for (const RenderTiles& list : lists) {
        ASSERT_FALSE(list->empty());
        ids.emplace_back();
        for (const RenderTile& tile : *list) {
            // The ids are copied out now, to be compared later with what the old lists refer to.
            ids.back().push_back(tile.tile.id);
        }
    }
    source.prepare(SourcePrepareParameters{transform, 0, nullptr, "source"});
    // A second prepare follows because storage kept for just one extra frame would survive the
    // first. The lists hold references, so the render tiles behind them must stay alive too.
    source.prepare(SourcePrepareParameters{transform, 0, nullptr, "source"});
    for (std::size_t i = 0; i < std::size(lists); ++i) {
        ASSERT_EQ(lists[i]->size(), ids[i].size());
        for (std::size_t j = 0; j < ids[i].size(); ++j) {
            EXPECT_EQ((*lists[i])[j].get().tile.id, ids[i][j]);
        }
    }
}

} // namespace
// The debug text of a tile is kept from frame to frame while nothing it shows changed.
TEST_F(RenderSourceTest, RenderTilesKeepTheirDebugBucketsAcrossFrames) {
    StubVectorSource source(vectorImpl(std::nullopt), pool);
    update(source, vectorImpl(Tileset({"a/{z}/{x}/{y}"})));
    const TransformParameters transform(state);
    // Runs one frame with the given options and returns the address of each tile's debug bucket.
    // Equal addresses in two frames mean that the bucket was kept.
    const auto buckets = [&](MapDebugOptions options) {
        source.prepare(SourcePrepareParameters{transform, options, nullptr, "source"});
        std::map<OverscaledTileID, const DebugBucket*> result;
        for (const RenderTile& tile : *source.getRenderTiles()) {
            result.emplace(tile.tile.id, tile.debugBucket.get());
        }
        return result;
    };
    const auto first = buckets(0x4);
    ASSERT_FALSE(first.empty());
    for (const auto& [id, bucket] : first) {
        ASSERT_NE(bucket, nullptr) << util::toString(id);
        EXPECT_EQ(bucket->name, "source");
    }
    EXPECT_EQ(buckets(0x4), first);
    // The text bit 0x4 stays set and only 0x2 is added, yet each bucket is replaced: a change of
    // any option counts, not just one that concerns the text.
    const auto changed = buckets(0x2 | 0x4);
    for (const auto& [id, bucket] : changed) {
        EXPECT_NE(bucket, first.at(id)) << "new options, new text";
    }
    for (const auto& [id, bucket] : buckets(0)) {
        EXPECT_EQ(bucket, nullptr) << "debugging off";
    }
}

} // namespace vlr
