/*
 * Takes raster and elevation tiles through request, decoding and delivery, with each step started
 * by the test. An answer from the scripted source queues a decode on pool, and the result returns
 * through render, which the fixture makes the current scheduler; only then does the tile have its
 * new bucket. Tests therefore answer a request and call settle(), or run single tasks to see the
 * states between. The last tests cover the elevation tiles' borders, which are filled from
 * neighbouring tiles.
 */
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/tile/raster_dem_tile.hpp>
#include <vlr/tile/raster_tile.hpp>
#include <vlr/tile/tile_parameters.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/tileset.hpp>

#include "actor/manual_scheduler.hpp"
#include "support/png_bytes.hpp"
#include "tile/scripted_file_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::encodePNG;
using vlr::test::pngHeaderOnly;
using vlr::test::ScriptedFileSource;

namespace {

// Tiles hold a pointer to the observer, so it has to outlive them and stay at one address; tests
// reset it by assigning {} in place.
class RecordingObserver final : public TileObserver {
public:
    void onTileChanged(Tile&) override { ++changes; }
    void onTileError(Tile&, std::exception_ptr error) override {
        // An exception_ptr gives no access to its message, so the error is thrown again to reach
        // what().
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    }
    void onTileAction(const OverscaledTileID&, const std::string&, TileAction action) override {
        actions.push_back(action);
    }
    int changes = 0;
    std::vector<std::string> errors;
    std::vector<TileAction> actions;
};

// A square image, each pixel (x, y, tag, 255).
std::string png(std::uint32_t width, std::uint32_t height, std::uint8_t tag = 0) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The tag tells images apart: the first pixel's tag is byte 2 of the data. Alpha 255
            // means premultiplying changes no colour, so tests can compare the decoded bytes
            // directly.
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), tag, 255});
        }
    }
    return encodePNG({width, height}, rgba);
}

Response withData(const std::string& bytes) {
    Response response;
    response.data = std::make_shared<const std::string>(bytes);
    return response;
}

class RasterTileTest : public ::testing::Test {
protected:
    // The old scheduler is read before render takes its place, so that the destructor can restore
    // it for whatever runs next on this thread.
    RasterTileTest()
        : previous(Scheduler::getCurrent(false)) {
        Scheduler::setCurrent(render.get());
    }
    ~RasterTileTest() override { Scheduler::setCurrent(previous); }

    TileParameters parameters(std::uint32_t maxTextureSize = 0) {
        TileParameters result{1.0f,
                              0,
                              transformState,
                              source,
                              MapMode::Continuous,
                              {},
                              nullptr,
                              nullptr,
                              4,
                              SchedulerHandle(util::makeUniqueIdentity(), pool),
                              3,
                              1,
                              std::numbers::pi / 3,
                              0,
                              nullptr};
        // Zero puts no GPU limit on the image size; the tests that pass a number check that limit.
        result.maxTextureSize = maxTextureSize;
        return result;
    }

    // Constructing the tile already sends its first request, so directly afterwards that request
    // is the last one in source->sent.
    template <class TileT>
    std::unique_ptr<TileT> makeTile(const OverscaledTileID& id,
                                    Tileset::DEMEncoding encoding = Tileset::DEMEncoding::Caskel,
                                    std::uint32_t maxTextureSize = 0) {
        Tileset tileset({"https://tiles.test/{z}/{x}/{y}.png"});
        tileset.encoding = encoding;
        return std::make_unique<TileT>(id, "source", parameters(maxTextureSize), tileset, &observer);
    }

    // Answers the tile's first request, runs the parse and delivers its answer.
    template <class TileT> void load(TileT& tile, const Response& response, std::size_t request = 0) {
        // All tiles of a test share one source, so index 0 belongs to the first tile only. For a
        // later tile, pass source->sent.size() - 1 straight after making it.
        source->answer(request, response);
        settle();
        (void)tile;
    }

    void settle() {
        // Each scheduler may queue work on the other, so this runs until both are empty. The
        // render scheduler gets a turn only when the pool has nothing left, so two queued decodes
        // both finish before the first result is delivered.
        while (pool->runOne() || render->runOne()) {
        }
    }

    std::shared_ptr<test::ManualScheduler> pool = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<test::ManualScheduler> render = std::make_shared<test::ManualScheduler>();
    Scheduler* previous;
    TransformState transformState;
    // Passing true lets the source serve cache-only requests. A tile then asks the cache first,
    // and a required tile sends a second request once the first is answered.
    std::shared_ptr<ScriptedFileSource> source = std::make_shared<ScriptedFileSource>(true);
    RecordingObserver observer;
};

// Wraps a default layer's implementation directly, with no style evaluated. The static cast holds
// because the layer is built as a RasterLayer just above it.
Immutable<EvaluatedLayer> rasterLayer() {
    style::RasterLayer layer("raster", "source");
    auto impl = std::static_pointer_cast<const style::RasterLayerImpl>(layer.baseImpl);
    return std::make_shared<const EvaluatedRasterLayer>(impl);
}

} // namespace

TEST_F(RasterTileTest, DecodesOnThePoolAndHoldsTheImage) {
    auto tile = makeTile<RasterTile>(OverscaledTileID(2, 1, 3));
    EXPECT_EQ(tile->kind, Tile::Kind::Raster);
    ASSERT_EQ(source->sent.size(), 1u);
    EXPECT_EQ(source->sent[0].resource.url, "https://tiles.test/2/1/3.png");
    // Without a bucket the tile has nothing to draw for the layer, so this is false here and true
    // once the image has arrived.
    EXPECT_FALSE(tile->layerPropertiesUpdated(rasterLayer()));

    source->answer(0, withData(png(4, 4, 9)));
    EXPECT_TRUE(tile->isPending());
    EXPECT_EQ(pool->pending(), 1u) << "the render thread decodes nothing";
    EXPECT_EQ(tile->getBucket(), nullptr);
    settle();

    ASSERT_NE(tile->getBucket(), nullptr);
    const PremultipliedImage& image = *tile->getBucket()->image;
    ASSERT_EQ(image.size, (Size{4, 4}));
    // Pixel 6 of an image 4 wide is column 2 of row 1, so its bytes are 2, 1, the tag 9 and alpha
    // 255.
    EXPECT_EQ(std::vector<std::uint8_t>(image.data.get() + 4 * 6, image.data.get() + 4 * 7),
              (std::vector<std::uint8_t>{2, 1, 9, 255}));
    EXPECT_TRUE(tile->isRenderable());
    EXPECT_TRUE(tile->isComplete());
    EXPECT_TRUE(tile->layerPropertiesUpdated(rasterLayer()));
    EXPECT_EQ(observer.actions,
              (std::vector<TileAction>{TileAction::RequestedFromCache, TileAction::LoadFromCache,
                                       TileAction::StartParse, TileAction::EndParse}));

    const auto data = tile->createRenderData();
    const style::RasterLayer layer("raster", "source");
    // The render data hands out the tile's own bucket, so the pointers must be equal, not just the
    // images.
    EXPECT_EQ(data->getBucket(*layer.baseImpl), tile->getBucket().get());
}

TEST_F(RasterTileTest, AnOlderAnswerReplacesTheBucketButLeavesTheTilePending) {
    auto tile = makeTile<RasterTile>(OverscaledTileID(2, 1, 3));
    // Required makes the tile go on to a second request after the cache answer, which gives this
    // test two answers to overlap.
    tile->setNecessity(TileNecessity::Required);
    source->answer(0, withData(png(2, 2, 1)));
    ASSERT_EQ(source->sent.size(), 2u);
    // The first decode is still queued when this answer arrives, so two parses are under way and
    // the tile stays pending until the later one is delivered.
    source->answer(1, withData(png(2, 2, 2)));
    // Cleared after both answers, so that what is recorded from here on comes from the deliveries
    // alone.
    observer.actions.clear();
    const int changes = observer.changes;

    // One task on each scheduler delivers just the first image. settle() would decode both before
    // delivering either and hide the state between.
    ASSERT_TRUE(pool->runOne());
    ASSERT_TRUE(render->runOne());
    ASSERT_NE(tile->getBucket(), nullptr);
    EXPECT_EQ(tile->getBucket()->image->data[2], 1) << "the first answer's image";
    EXPECT_TRUE(tile->isPending());
    EXPECT_TRUE(tile->isRenderable());
    EXPECT_EQ(observer.changes, changes + 1);
    EXPECT_TRUE(observer.actions.empty());

    settle();
    EXPECT_EQ(tile->getBucket()->image->data[2], 2);
    EXPECT_FALSE(tile->isPending());
    // Two parses give one EndParse: the older result updates the image and reports a change, but
    // does not count as the end.
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::EndParse}));
}

TEST_F(RasterTileTest, CancellingWhileParsingReportsItOnceAndDropsTheAnswer) {
    auto tile = makeTile<RasterDEMTile>(OverscaledTileID(2, 1, 3));
    source->answer(0, withData(png(4, 4)));
    ASSERT_TRUE(tile->isPending());
    tile->cancel();
    tile->cancel();
    EXPECT_EQ(std::count(observer.actions.begin(), observer.actions.end(), TileAction::Cancelled), 1);
    const int changes = observer.changes;
    // The decode was queued before the cancel, so its task is still there to run. Its result must
    // not reach the tile: no bucket, no change reported, and Cancelled stays the last action.
    settle();
    EXPECT_EQ(tile->getBucket(), nullptr);
    EXPECT_FALSE(tile->isRenderable());
    EXPECT_EQ(observer.changes, changes);
    EXPECT_EQ(observer.actions.back(), TileAction::Cancelled);
}

TEST_F(RasterTileTest, AnEmptyAnswerLeavesALoadedTileWithNothingToDraw) {
    auto tile = makeTile<RasterTile>(OverscaledTileID(2, 1, 3));
    Response empty;
    // No content is a valid answer, not an error: the tile counts as loaded and complete, so
    // nothing waits for it, yet it is not renderable.
    empty.noContent = true;
    load(*tile, empty);
    EXPECT_TRUE(tile->isLoaded());
    EXPECT_TRUE(tile->isComplete());
    EXPECT_FALSE(tile->isRenderable());
    EXPECT_FALSE(tile->layerPropertiesUpdated(rasterLayer()));
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(RasterTileTest, BadImagesBecomeTileErrorsBeforeAnythingIsAllocated) {
    struct Case {
        bool dem;
        std::string bytes;
        std::uint32_t maxTextureSize;
        std::string error;
    };
    // An elevation texture is two pixels larger a side than its image, for the border: 8 + 2 = 10
    // is over a limit of 9. A plain 8x8 image needs 8, which is over 7. The 1x100000 elevation
    // image also exceeds 4096 but is reported for its shape, so squareness is tested first.
    const Case cases[] = {
        {false, "not an image", 0, "Unsupported image type"},
        {true, "\x89PNG\r\n\x1a\n", 0, "Unsupported image type"},
        {true, png(4, 3), 0, "raster-dem tiles must be square."},
        // A few bytes declaring 40 GB of pixels: refused from the header, so the decoder never
        // runs (it would have said "Unsupported image type").
        {true, pngHeaderOnly({1, 100000}), 0, "raster-dem tiles must be square."},
        {false, pngHeaderOnly({4097, 16}), 0, "Tile image of 4097x16 pixels exceeds 4096 pixels a side"},
        {true, pngHeaderOnly({4097, 4097}), 0, "Tile image of 4097x4097 pixels exceeds 4096 pixels a side"},
        {true, png(8, 8), 9,
         "Tile image of 8x8 pixels needs a texture of 10 pixels a side; the GPU takes at most 9"},
        {false, png(8, 8), 7,
         "Tile image of 8x8 pixels needs a texture of 8 pixels a side; the GPU takes at most 7"},
    };
    for (const Case& c : cases) {
        // The previous round's tile was local to the loop body and is gone, so nothing can still
        // report into the emptied observer.
        observer = {};
        // Holds either kind of tile for the checks they share. The bucket is checked before the
        // move, while the concrete type is still at hand.
        std::unique_ptr<Tile> tile;
        if (c.dem) {
            auto dem = makeTile<RasterDEMTile>(OverscaledTileID(2, 1, 3), Tileset::DEMEncoding::Caskel,
                                               c.maxTextureSize);
            load(*dem, withData(c.bytes), source->sent.size() - 1);
            EXPECT_EQ(dem->getBucket(), nullptr);
            tile = std::move(dem);
        } else {
            auto raster = makeTile<RasterTile>(OverscaledTileID(2, 1, 3), Tileset::DEMEncoding::Caskel,
                                               c.maxTextureSize);
            load(*raster, withData(c.bytes), source->sent.size() - 1);
            EXPECT_EQ(raster->getBucket(), nullptr);
            tile = std::move(raster);
        }
        // Comparing the whole list also proves that a bad image is reported once, not again at a
        // later stage.
        EXPECT_EQ(observer.errors, (std::vector<std::string>{c.error}));
        EXPECT_EQ(observer.actions.back(), TileAction::Error);
        EXPECT_TRUE(tile->isLoaded());
        EXPECT_FALSE(tile->isPending());
        EXPECT_FALSE(tile->isRenderable());
    }

    // Images that just fit pass.
    observer = {};
    // The limit is inclusive: the same 8x8 elevation image needs exactly 10 and passes with 10.
    auto fits = makeTile<RasterDEMTile>(OverscaledTileID(2, 1, 3), Tileset::DEMEncoding::Caskel, 10);
    load(*fits, withData(png(8, 8)), source->sent.size() - 1);
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_TRUE(fits->isRenderable());
}

TEST_F(RasterTileTest, AFailedReparseKeepsTheLastImage) {
    auto tile = makeTile<RasterTile>(OverscaledTileID(2, 1, 3));
    tile->setNecessity(TileNecessity::Required);
    load(*tile, withData(png(2, 2, 5)));
    ASSERT_NE(tile->getBucket(), nullptr);
    // Index 1 is the follow-up request that the required tile sent after its first answer.
    load(*tile, withData("garbage"), 1);
    ASSERT_NE(tile->getBucket(), nullptr);
    // The tag 5 shows that this is still the first image: a failed parse reports its error but
    // leaves the bucket in place.
    EXPECT_EQ(tile->getBucket()->image->data[2], 5);
    EXPECT_TRUE(tile->isRenderable());
    EXPECT_EQ(observer.errors, (std::vector<std::string>{"Unsupported image type"}));
}

TEST_F(RasterTileTest, AGoneTileFreesItsBucketOnThePool) {
    auto tile = makeTile<RasterTile>(OverscaledTileID(2, 1, 3));
    load(*tile, withData(png(2, 2)));
    // A weak pointer, so the test does not keep the bucket alive itself. Once the tile is gone the
    // queued pool task holds the last reference, and running it frees the bucket.
    std::weak_ptr<RasterBucket> bucket = tile->getBucket();
    ASSERT_FALSE(bucket.expired());
    tile.reset();
    EXPECT_FALSE(bucket.expired()) << "handed to the pool";
    EXPECT_EQ(pool->pending(), 1u);
    settle();
    EXPECT_TRUE(bucket.expired());
}

TEST_F(RasterTileTest, ElevationTilesCarryTheirEncodingAndABorderedGrid) {
    auto tile = makeTile<RasterDEMTile>(OverscaledTileID(2, 1, 3), Tileset::DEMEncoding::Terrarium);
    EXPECT_EQ(tile->kind, Tile::Kind::RasterDEM);
    load(*tile, withData(png(256, 256)));
    ASSERT_NE(tile->getBucket(), nullptr);
    const DEMData& dem = tile->getBucket()->getDEMData();
    // 256 pixels plus one border pixel on each side.
    EXPECT_EQ(dem.stride, 258);
    EXPECT_EQ(dem.encoding, Tileset::DEMEncoding::Terrarium);
    EXPECT_EQ(tile->getEncoding(), Tileset::DEMEncoding::Terrarium);
}

TEST_F(RasterTileTest, TheWorldsEdgesStartAsBackfilled) {
    // At zoom 3 the rows run from 0 to 7. Row 0 has no neighbours above it, which gives 4 + 8 + 16
    // = 28, and row 7 has none below, which gives 32 + 64 + 128 = 224. The single tile of zoom 0
    // lacks both: 28 + 224 = 252. Columns wrap around the world, so the east and west edges add
    // nothing.
    const struct {
        OverscaledTileID id;
        std::uint8_t mask;
    } cases[] = {
        {OverscaledTileID(3, 5, 0), 4 + 8 + 16},
        {OverscaledTileID(3, 5, 7), 32 + 64 + 128},
        {OverscaledTileID(3, 5, 3), 0},
        {OverscaledTileID(0, 0, 0), 252},
    };
    for (const auto& c : cases) {
        // No image is loaded here: the bits for missing rows are already set when the tile is
        // constructed.
        EXPECT_EQ(makeTile<RasterDEMTile>(c.id)->getBackfilledNeighbors(), c.mask) << util::toString(c.id);
    }
}

TEST_F(RasterTileTest, BordersComeFromAdjacentTilesAlsoAcrossTheAntimeridian) {
    // Each tile's pixels carry its x in the blue channel.
    const auto loaded = [&](std::uint32_t x, std::uint32_t y) {
        auto tile = makeTile<RasterDEMTile>(OverscaledTileID(2, x, y));
        load(*tile, withData(png(4, 4, static_cast<std::uint8_t>(x))), source->sent.size() - 1);
        return tile;
    };
    const auto blue = [](const RasterDEMTile& tile, std::int32_t x, std::int32_t y) {
        const std::uint32_t pixel = tile.getBucket()->getDEMData().get(x, y);
        // Blue is the third byte of a pixel and the lowest byte comes first, hence the shift by
        // 16. Coordinates of -1 and 4 reach the border of a 4x4 image.
        return (pixel >> 16) & 0xff;
    };
    // Zoom 2 has columns 0 to 3, so columns 0 and 3 meet at the antimeridian. Row 1 touches
    // neither the top nor the bottom of the world, so these masks start at 0.
    auto west = loaded(0, 1);
    auto east = loaded(3, 1);
    auto far = loaded(2, 3);
    auto middle = loaded(1, 1);

    // Set by hand as if the bucket had been drawn. Copying a border changes the grid, so both
    // flags have to be cleared or results made from the old pixels would stay in use.
    west->getBucket()->prepared = true;
    west->getBucket()->renderTargetMade = true;
    west->copyBorderFromNeighbour(*east, RasterDEMTile::West);
    EXPECT_EQ(west->getBackfilledNeighbors(), RasterDEMTile::West);
    EXPECT_EQ(blue(*west, -1, 2), 3u) << "x = 3 is the west neighbour of x = 0";
    EXPECT_EQ(blue(*west, 4, 2), 0u) << "the east border is untouched";
    EXPECT_FALSE(west->getBucket()->prepared);
    EXPECT_FALSE(west->getBucket()->renderTargetMade);

    east->copyBorderFromNeighbour(*west, RasterDEMTile::East);
    EXPECT_EQ(blue(*east, 4, 2), 0u) << "x = 0 is the east neighbour of x = 3";
    EXPECT_EQ(east->getBackfilledNeighbors(), RasterDEMTile::East);

    const auto grid = [](const RasterDEMTile& tile) {
        const PremultipliedImage& image = *tile.getBucket()->getDEMData().image;
        return std::vector<std::uint8_t>(image.data.get(), image.data.get() + image.bytes());
    };
    const auto untouched = grid(*middle);
    // The direction passed in is checked against the tiles' positions: far is at column 2, row 3,
    // two rows below middle, so it is no south-east neighbour. Comparing the whole grid catches a
    // stray write anywhere, not just in the border.
    middle->copyBorderFromNeighbour(*middle, RasterDEMTile::North);
    middle->copyBorderFromNeighbour(*far, RasterDEMTile::SouthEast);
    EXPECT_EQ(middle->getBackfilledNeighbors(), 0) << "itself, or two rows away, change nothing";
    EXPECT_EQ(grid(*middle), untouched);

    // A new bucket holds no neighbour's edge: the mask starts again.
    west->setData(std::make_shared<const std::string>(png(4, 4, 9)));
    settle();
    EXPECT_EQ(west->getBackfilledNeighbors(), 0);

    // This tile does lie directly east of middle, but its request is never answered, so the
    // missing data is the only reason to refuse it.
    auto unloaded = makeTile<RasterDEMTile>(OverscaledTileID(2, 2, 1));
    middle->copyBorderFromNeighbour(*unloaded, RasterDEMTile::East);
    EXPECT_EQ(middle->getBackfilledNeighbors(), 0) << "a neighbour without data";
}
