/*
 * Tests three pieces of tile rendering: the masks that split an area between a parent tile and its
 * descendants, the border pixels that neighbouring DEM tiles copy from each other, and the quad an
 * image source draws on its tile. The mask test runs on stub tiles alone. The DEM and image tests
 * each own a source and a view; their update() sends a style Impl and that view through the
 * source, and the test then reads the resulting buckets, flags and tile ids. Results carry over
 * from one update() to the next, so the order of steps within a test matters.
 */
#include "actor/manual_scheduler.hpp"
#include "renderer/stub_tile.hpp"

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/renderer/sources/render_image_source.hpp>
#include <vlr/renderer/sources/render_raster_dem_source.hpp>
#include <vlr/renderer/sources/tile_masks.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/tile/raster_dem_tile.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

namespace vlr {
namespace {

using test::StubTile;

// The aggregate is filled by position, so adding or moving a field of TileParameters shifts the
// values here. The view and the background pool are the two values that differ between callers.
TileParameters parametersFor(const TransformState& state, SchedulerHandle pool) {
    return TileParameters{1.0f,
                          0,
                          state,
                          nullptr,
                          MapMode::Continuous,
                          {},
                          nullptr,
                          nullptr,
                          0,
                          std::move(pool),
                          3.0,
                          1.0,
                          std::numbers::pi / 3,
                          0.0,
                          nullptr};
}

// Rendered tiles of the given ids, each used unless listed as unused.
struct RenderedTiles {
    // Builds two maps with the same keys: one owns the stubs, the other holds the references that
    // updateTileMasks() takes. Each overscaled zoom equals the canonical zoom, so no tile is
    // overzoomed.
    explicit RenderedTiles(const std::vector<UnwrappedTileID>& ids,
                           const std::vector<UnwrappedTileID>& unused = {}) {
        for (const UnwrappedTileID& id : ids) {
            auto tile = std::make_unique<StubTile>(OverscaledTileID(id.canonical.z, id.wrap, id.canonical));
            tile->usedByRenderedLayers = std::find(unused.begin(), unused.end(), id) == unused.end();
            // The reference has to be taken before the move on the next line empties the pointer.
            // It stays valid afterwards because the stub itself does not change its address.
            rendered.emplace(id, std::ref<Tile>(*tile));
            tiles.emplace(id, std::move(tile));
        }
    }
    const std::optional<TileMask>& mask(const UnwrappedTileID& id) { return tiles.at(id)->mask; }

    std::map<UnwrappedTileID, std::unique_ptr<StubTile>> tiles;
    std::map<UnwrappedTileID, std::reference_wrapper<Tile>> rendered;
};

UnwrappedTileID id(std::uint8_t z, std::uint32_t x, std::uint32_t y, std::int16_t wrap = 0) {
    return {wrap, CanonicalTileID(z, x, y)};
}

} // namespace

// In each case the first rendered id is the parent under test. The others have no rendered
// descendants of their own, so a used one must get the whole-tile mask 0/0/0.
TEST(TileMasks, EachTileDrawsWhatNoRenderedDescendantDraws) {
    struct Case {
        const char* name;
        std::vector<UnwrappedTileID> rendered;
        std::vector<UnwrappedTileID> unused;
        // Mask ids are relative to the tile that owns the mask. For parent 1/0/0, the rendered
        // child 2/0/0 is its quarter 1/0/0, which leaves 1/0/1, 1/1/0 and 1/1/1. The grandchild
        // 3/3/3 is 2/3/3 inside the parent, so quarter 1/1/1 is split and its other three parts
        // stay. An empty mask means that the children cover everything.
        TileMask parentMask;
    };
    const std::vector<Case> cases = {
        {"alone", {id(1, 0, 0)}, {}, {CanonicalTileID(0, 0, 0)}},
        {"one child",
         {id(1, 0, 0), id(2, 0, 0)},
         {},
         {CanonicalTileID(1, 0, 1), CanonicalTileID(1, 1, 0), CanonicalTileID(1, 1, 1)}},
        {"four children", {id(1, 0, 0), id(2, 0, 0), id(2, 0, 1), id(2, 1, 0), id(2, 1, 1)}, {}, {}},
        {"a grandchild",
         {id(1, 0, 0), id(3, 3, 3)},
         {},
         {CanonicalTileID(1, 0, 0), CanonicalTileID(1, 0, 1), CanonicalTileID(1, 1, 0),
          CanonicalTileID(2, 2, 2), CanonicalTileID(2, 2, 3), CanonicalTileID(2, 3, 2)}},
        {"an unused child", {id(1, 0, 0), id(2, 0, 0)}, {id(2, 0, 0)}, {CanonicalTileID(0, 0, 0)}},
        {"another world copy", {id(1, 0, 0), id(2, 0, 0, 1)}, {}, {CanonicalTileID(0, 0, 0)}},
        {"a zoom-0 parent",
         {id(0, 0, 0), id(1, 1, 1)},
         {},
         {CanonicalTileID(1, 0, 0), CanonicalTileID(1, 0, 1), CanonicalTileID(1, 1, 0)}},
    };
    for (const Case& c : cases) {
        RenderedTiles tiles(c.rendered, c.unused);
        updateTileMasks(tiles.rendered);
        // The mask is optional, so it must be known to exist before the next line dereferences it.
        // An existing but empty mask, as with four children, is a different result from no mask.
        ASSERT_TRUE(tiles.mask(c.rendered[0])) << c.name;
        EXPECT_EQ(*tiles.mask(c.rendered[0]), c.parentMask) << c.name;
        for (std::size_t i = 1; i < c.rendered.size(); ++i) {
            const bool unused = std::find(c.unused.begin(), c.unused.end(), c.rendered[i]) != c.unused.end();
            if (unused) {
                EXPECT_FALSE(tiles.mask(c.rendered[i])) << c.name << ": an unused tile gets no mask";
            } else {
                EXPECT_EQ(*tiles.mask(c.rendered[i]), TileMask{CanonicalTileID(0, 0, 0)}) << c.name;
            }
        }
    }
}

namespace {

// A view of four zoom-2 DEM tiles on both sides of the antimeridian: x = 3 of wrap 0 and x = 0 of
// wrap 1, rows 1 and 2.
class RasterDEMSourceTest : public ::testing::Test {
protected:
    // The centre is a corner where four tiles meet. The world is 2048 pixels wide at zoom 2, so
    // the 512-pixel view reaches half a tile to each side. The old scheduler is read in the
    // initialiser, before the body replaces it.
    RasterDEMSourceTest()
        : previous(Scheduler::getCurrent(false)) {
        Scheduler::setCurrent(render.get());
        state.setSize({512, 512});
        state.setLatLngZoom(LatLng(0, 180), 2);
    }
    // Runs before the members are destroyed, so the current scheduler does not point at the test's
    // own one after that is gone.
    ~RasterDEMSourceTest() override { Scheduler::setCurrent(previous); }

    void update() {
        auto impl = std::make_shared<style::TileSource::Impl>(style::SourceType::RasterDEM, "dem", 512);
        impl->tileset = Tileset({"dem/{z}/{x}/{y}.png"}, {0, 2});
        source.update(impl, {}, true, false, parametersFor(state, handle));
    }

    // The const_cast is there to call getTile() on the pyramid that the source hands out as const.
    // The cast to RasterDEMTile relies on this source making no other kind of tile.
    RasterDEMTile& tile(std::uint32_t x, std::uint32_t y, std::int16_t wrap) {
        Tile* found =
            const_cast<TilePyramid&>(source.getTilePyramid()).getTile(OverscaledTileID(2, wrap, 2, x, y));
        EXPECT_NE(found, nullptr) << x << "/" << y << " wrap " << wrap;
        return static_cast<RasterDEMTile&>(*found);
    }

    // Each pixel (x, y, tag, 255).
    void parse(RasterDEMTile& dem, std::uint8_t tag) {
        // Every pixel tells where it came from: i = 7 gives x = 3, y = 1, and the tag names the
        // tile. A border pixel therefore shows which tile, column and row it was copied from.
        PremultipliedImage image({4, 4});
        for (std::uint32_t i = 0; i < 16; ++i) {
            image.data[i * 4] = static_cast<std::uint8_t>(i % 4);
            image.data[i * 4 + 1] = static_cast<std::uint8_t>(i / 4);
            image.data[i * 4 + 2] = tag;
            image.data[i * 4 + 3] = 255;
        }
        dem.onParsed(std::make_shared<HillshadeBucket>(image, Tileset::DEMEncoding::Caskel), 0);
    }

    // The tile's own pixels run from 0 to 3; -1 and 4 address the border around them. Copying the
    // value's bytes gives the channels in the order in which parse() wrote them.
    static std::array<std::uint8_t, 4> pixel(RasterDEMTile& dem, std::int32_t x, std::int32_t y) {
        const std::uint32_t value = dem.getBucket()->getDEMData().get(x, y);
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    }

    std::shared_ptr<test::ManualScheduler> render = std::make_shared<test::ManualScheduler>();
    Scheduler* previous;
    // The background pool: the tile cache waits for the releases it hands there.
    SchedulerHandle handle;
    TransformState state;
    // Members are initialised in declaration order, so the handle must stay declared above the
    // source that is constructed from it.
    RenderRasterDEMSource source{
        std::make_shared<style::TileSource::Impl>(style::SourceType::RasterDEM, "dem", 512), handle};
};

} // namespace

// Tiles are parsed one at a time to show that an exchange needs data on both sides, and that the
// tile arriving second triggers the copy in both directions. Wrap 0, x = 3 and wrap 1, x = 0 count
// as neighbours although their canonical columns are far apart.
TEST_F(RasterDEMSourceTest, LoadedNeighboursTradeTheirEdgesAcrossTheAntimeridian) {
    update();
    RasterDEMTile& west = tile(3, 1, 0);
    RasterDEMTile& east = tile(0, 1, 1);
    RasterDEMTile& southWest = tile(3, 2, 0);
    RasterDEMTile& southEast = tile(0, 2, 1);

    parse(west, 30);
    EXPECT_EQ(west.getBackfilledNeighbors(), 0) << "no neighbour has data yet";
    parse(east, 1);
    EXPECT_EQ(west.getBackfilledNeighbors(), RasterDEMTile::East);
    EXPECT_EQ(east.getBackfilledNeighbors(), RasterDEMTile::West);
    // The east border of x = 3 is the first column of x = 0, and the other way round.
    for (std::int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(pixel(west, 4, y), (std::array<std::uint8_t, 4>{0, std::uint8_t(y), 1, 255}));
        EXPECT_EQ(pixel(east, -1, y), (std::array<std::uint8_t, 4>{3, std::uint8_t(y), 30, 255}));
    }

    parse(southWest, 32);
    parse(southEast, 2);
    EXPECT_EQ(west.getBackfilledNeighbors(),
              RasterDEMTile::East | RasterDEMTile::South | RasterDEMTile::SouthEast);
    // Corners come from the diagonal neighbour. Position (4, 4) lies one step beyond both edges,
    // so it holds pixel (0, 0) of the south-east tile, whose tag is 2.
    EXPECT_EQ(pixel(west, 4, 4), (std::array<std::uint8_t, 4>{0, 0, 2, 255})) << "the south-east corner";
    EXPECT_EQ(pixel(west, 2, 4), (std::array<std::uint8_t, 4>{2, 0, 32, 255})) << "the south border";
    EXPECT_EQ(pixel(southEast, -1, -1), (std::array<std::uint8_t, 4>{3, 3, 30, 255}))
        << "its north-west corner";
    EXPECT_FALSE(west.getBucket()->prepared);

    // New data for a tile: its new border is filled again, and its neighbours take its new edges.
    west.getBucket()->prepared = true;
    // The tile gets a fresh bucket here, so its earlier border copies are gone and its flags must
    // be earned again from the three neighbours that have data. The flag set by hand on the west
    // bucket shows that receiving a new edge clears it.
    parse(east, 7);
    EXPECT_EQ(east.getBackfilledNeighbors(),
              RasterDEMTile::West | RasterDEMTile::SouthWest | RasterDEMTile::South);
    EXPECT_EQ(pixel(east, -1, 1), (std::array<std::uint8_t, 4>{3, 1, 30, 255}));
    EXPECT_EQ(pixel(west, 4, 1), (std::array<std::uint8_t, 4>{0, 1, 7, 255})) << "not the old edge";
    EXPECT_FALSE(west.getBucket()->prepared) << "prepared again";
}

// The direction has to be passed to copyBorderFromNeighbour(), because at these zooms it cannot be
// worked out from the two tile ids. These tiles are built directly and belong to no source, so the
// test makes each copy itself.
TEST_F(RasterDEMSourceTest, AtTheLowestZoomsWestAndEastStayApart) {
    // At zoom 1 the west and the east neighbour of a tile are one tile; at zoom 0 the tile itself.
    Tileset tileset({"dem/{z}/{x}/{y}.png"});
    const TileParameters parameters = parametersFor(state, handle);
    RasterDEMTile zero(OverscaledTileID(0, 0, 0), "dem", parameters, tileset);
    RasterDEMTile left(OverscaledTileID(1, 0, 0), "dem", parameters, tileset);
    RasterDEMTile right(OverscaledTileID(1, 1, 0), "dem", parameters, tileset);
    parse(zero, 0);
    parse(left, 10);
    parse(right, 20);
    zero.copyBorderFromNeighbour(zero, RasterDEMTile::West);
    EXPECT_EQ(pixel(zero, -1, 1), (std::array<std::uint8_t, 4>{3, 1, 0, 255})) << "its own east column";
    // Both copies read the same tile but different columns: the west border takes its last column,
    // x = 3, and the east border its first, x = 0. Had one copy replaced the other, one of the
    // pixel checks below would fail.
    left.copyBorderFromNeighbour(right, RasterDEMTile::West);
    left.copyBorderFromNeighbour(right, RasterDEMTile::East);
    EXPECT_EQ(pixel(left, -1, 1), (std::array<std::uint8_t, 4>{3, 1, 20, 255}));
    EXPECT_EQ(pixel(left, 4, 1), (std::array<std::uint8_t, 4>{0, 1, 20, 255}));
    EXPECT_EQ(left.getBackfilledNeighbors() & (RasterDEMTile::West | RasterDEMTile::East),
              RasterDEMTile::West | RasterDEMTile::East);
}

namespace {

class RenderImageSourceTest : public ::testing::Test {
protected:
    RenderImageSourceTest() { state.setSize({512, 512}); }

    // Corners run clockwise from the north-west. A style source turns them into an Impl, and a
    // second Impl adds the picture, where null means that it has not arrived. It uses no members,
    // so the initialiser of the source below can call it.
    Immutable<style::Source::Impl> impl(const std::array<LatLng, 4>& corners,
                                        std::shared_ptr<const PremultipliedImage> picture) {
        const style::ImageSource styleSource("image", corners);
        return std::make_shared<const style::ImageSource::Impl>(styleSource.impl(), std::move(picture));
    }

    void update(const Immutable<style::Source::Impl>& sourceImpl) {
        source.update(sourceImpl, {}, true, false, parametersFor(state, SchedulerHandle()));
    }

    TransformState state;
    std::shared_ptr<const PremultipliedImage> image = std::make_shared<const PremultipliedImage>(Size{4, 4});
    RenderImageSource source{impl({LatLng(1, 0), LatLng(1, 1), LatLng(0, 1), LatLng(0, 0)}, nullptr)};
};

std::vector<std::array<std::int16_t, 4>> vertices(const RasterBucket& bucket) {
    std::vector<std::array<std::int16_t, 4>> out;
    for (const RasterVertex& v : bucket.vertices->vector()) {
        out.push_back({v.a_pos[0], v.a_pos[1], v.a_texture_pos[0], v.a_texture_pos[1]});
    }
    return out;
}

} // namespace

// Follows an image from its corners through the bucket to the render data. The corners are chosen
// in world units, so the expected vertices can be worked out by hand.
TEST_F(RenderImageSourceTest, TheFourCornersLandOnTheirTile) {
    state.setLatLngZoom(LatLng(40, -90), 1);
    // Spanning 0.3 of the world: its tile is of zoom 1, and it lies inside tile 1/0/0 from (0.1, 0.1)
    // to (0.4, 0.35) in world units.
    const auto latitude = [](double y) {
        // Inverse Web Mercator: turns a world height, 0 at the top and 1 at the bottom, into
        // degrees of latitude. A height of 0.5 gives sinh(0) and so the equator. Longitude is
        // linear: -144 degrees is (180 - 144) / 360 = 0.1.
        return std::atan(std::sinh(std::numbers::pi * (1 - 2 * y))) * 180 / std::numbers::pi;
    };
    const double north = latitude(0.1);
    const double south = latitude(0.35);
    update(impl({LatLng(north, -144), LatLng(north, -36), LatLng(south, -36), LatLng(south, -144)}, image));
    EXPECT_TRUE(source.isEnabled());
    ASSERT_TRUE(source.isLoaded());
    ASSERT_FALSE(source.getTileIDs().empty());
    EXPECT_EQ(source.getTileIDs()[0], UnwrappedTileID(0, CanonicalTileID(1, 0, 0)));
    // 0.1 and 0.4 of the world are 1638.4 and 6553.6 units of a zoom-1 tile; 0.35 is 5734.4.
    EXPECT_EQ(
        vertices(*source.getBucket()),
        (std::vector<std::array<std::int16_t, 4>>{
            {1638, 1638, 0, 0}, {6553, 1638, 8192, 0}, {1638, 5734, 0, 8192}, {6553, 5734, 8192, 8192}}));
    // Vertices are stored row by row, north-west, north-east, south-west, south-east, unlike the
    // clockwise corners. The two triangles share the diagonal between vertices 1 and 2; corner
    // order would make them overlap.
    EXPECT_EQ(source.getBucket()->triangles->vector(), (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}));

    const TransformParameters transform(state);
    source.prepare(SourcePrepareParameters{transform, 0, nullptr, "image"});
    const ImageSourceRenderData* data = source.getImageRenderData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->matrices.size(), source.getTileIDs().size());
    EXPECT_EQ(data->matrices[0], state.matrixFor(source.getTileIDs()[0]));
    EXPECT_NE(source.createRenderItem(), nullptr);
    EXPECT_EQ(source.getImageRenderData(), nullptr);
    EXPECT_EQ(source.createRenderItem(), nullptr) << "handed over once per prepare";
}

// One source runs through all cases, so the last two also show that a source enabled by the
// three-pixel case is disabled again.
TEST_F(RenderImageSourceTest, WhatIsNotSeenDisablesTheSource) {
    struct Case {
        const char* name;
        std::array<LatLng, 4> corners;
        bool picture;
        double zoom;
        bool enabled;
    };
    // At zoom 0 the world is 512 pixels: 360 / 512 degrees of longitude are one pixel.
    const double pixel = 360.0 / 512.0;
    // At zoom 6 the world is 32768 pixels wide, so the view spans about 5.6 degrees around
    // longitude 0 and the image at -170 is far outside. Latitudes 87 to 89 lie above the Mercator
    // edge at about 85.05 degrees.
    const Case cases[] = {
        {"no picture yet", {LatLng(1, 0), LatLng(1, 1), LatLng(0, 1), LatLng(0, 0)}, false, 3, false},
        {"one pixel",
         {LatLng(pixel, 0), LatLng(pixel, pixel), LatLng(0, pixel), LatLng(0, 0)},
         true,
         0,
         false},
        {"three pixels",
         {LatLng(3 * pixel, 0), LatLng(3 * pixel, 3 * pixel), LatLng(0, 3 * pixel), LatLng(0, 0)},
         true,
         0,
         true},
        {"beyond the Mercator limit",
         {LatLng(89, 0), LatLng(89, 10), LatLng(87, 10), LatLng(87, 0)},
         true,
         3,
         false},
        {"off screen",
         {LatLng(-60, -170), LatLng(-60, -160), LatLng(-70, -160), LatLng(-70, -170)},
         true,
         6,
         false},
    };
    for (const Case& c : cases) {
        state.setLatLngZoom(LatLng(0, 0), c.zoom);
        update(impl(c.corners, c.picture ? image : nullptr));
        EXPECT_EQ(source.isEnabled(), c.enabled) << c.name;
    }
}

TEST_F(RenderImageSourceTest, ASmallImageIsDrawnInEveryWorldCopyOnScreen) {
    // A 2048-pixel view at zoom 0 shows four copies of the world.
    state.setSize({2048, 512});
    state.setLatLngZoom(LatLng(0, 0), 0);
    update(impl({LatLng(10, 10), LatLng(10, 20), LatLng(0, 20), LatLng(0, 10)}, image));
    ASSERT_TRUE(source.isEnabled());
    std::set<std::int16_t> wraps;
    for (const UnwrappedTileID& tile : source.getTileIDs()) {
        EXPECT_EQ(tile.canonical, source.getTileIDs()[0].canonical);
        wraps.insert(tile.wrap);
    }
    // More than one wrap is required, not an exact number. Comparing the set's size with the
    // list's below then rules out the same copy being listed twice.
    EXPECT_GT(wraps.size(), 1u);
    EXPECT_EQ(wraps.size(), source.getTileIDs().size()) << "one tile id per world copy";
}

TEST_F(RenderImageSourceTest, ANewPictureReusesTheBucketAndNewCornersKeepThePicture) {
    state.setLatLngZoom(LatLng(0, 0), 2);
    update(impl({LatLng(10, 10), LatLng(10, 20), LatLng(0, 20), LatLng(0, 10)}, image));
    const std::shared_ptr<RasterBucket> bucket = source.getBucket();
    ASSERT_NE(bucket, nullptr);
    // Without this upload the bucket would still be waiting for one, and the last check of the
    // test would hold without the new picture having any effect.
    bucket->upload();
    const auto before = vertices(*bucket);

    update(impl({LatLng(10, 10), LatLng(10, 30), LatLng(0, 30), LatLng(0, 10)}, image));
    EXPECT_EQ(source.getBucket(), bucket);
    EXPECT_EQ(bucket->image, image) << "the same picture";
    EXPECT_NE(vertices(*bucket), before);
    // Still four vertices and one segment: the reused bucket is emptied before it is filled again.
    // Appending would give eight.
    EXPECT_EQ(bucket->vertices->elements(), 4u);
    EXPECT_EQ(bucket->segments.size(), 1u);

    const auto other = std::make_shared<const PremultipliedImage>(Size{8, 8});
    update(impl({LatLng(10, 10), LatLng(10, 30), LatLng(0, 30), LatLng(0, 10)}, other));
    EXPECT_EQ(source.getBucket(), bucket);
    EXPECT_EQ(bucket->image, other);
    EXPECT_FALSE(bucket->isUploaded());
}

} // namespace vlr
