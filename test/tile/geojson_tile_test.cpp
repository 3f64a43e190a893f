/*
 * Drives GeoJSON and custom geometry tiles one queued task at a time and checks which source data
 * ends up as tile data. Requests wait in HeldData or in the loader's mailbox, answers travel
 * through the manual schedulers that settle drains, and querySourceFeatures reads the result back.
 * Features carry an index property, so a test can tell which of them arrived. The fixture makes
 * its render scheduler the current one before a test builds a tile and puts the old one back
 * afterwards. The plain tests need no scheduler and check the layer data and the tiling arithmetic
 * directly.
 */
#include <vlr/actor/actor.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/source_query_options.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/sources/custom_geometry_source.hpp>
#include <vlr/style/sources/geojson_data.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/custom_geometry_tile.hpp>
#include <vlr/tile/geojson_tile.hpp>
#include <vlr/tile/geojson_tile_data.hpp>
#include <vlr/tile/tile_parameters.hpp>

#include <vlr/style/expression/dsl.hpp>

#include "actor/manual_scheduler.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;

namespace {

using P = Point<std::int16_t>;

// The index is stored twice, as a property and as the identifier, so a query result can be told
// apart by the first and a layer's feature by getID.
TileFeature feature(TileGeometry geometry, std::uint64_t index) {
    return {std::move(geometry), {{"index", index}}, index};
}

// The ring closes on its first point and runs clockwise with y pointing down, which is the winding
// wanted of an outer ring.
const TileGeometry square = Polygon<std::int16_t>{{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}};

// Data whose tile answers wait until the test hands them out.
class HeldData final : public style::GeoJSONData {
public:
    // Only records the request. The same position in asked and callbacks belongs to one request,
    // so both lists must grow together.
    void getTile(const CanonicalTileID& id, TileCallback callback) override {
        asked.push_back(id);
        callbacks.push_back(std::move(callback));
    }
    // The cluster calls give empty answers because these tests go through getTile alone.
    FeatureCollection getChildren(std::uint32_t) override { return {}; }
    FeatureCollection getLeaves(std::uint32_t, std::uint32_t, std::uint32_t) override { return {}; }
    std::uint8_t getClusterExpansionZoom(std::uint32_t) override { return 0; }

    // The callback runs in place and stays in the list, so the numbers of later requests don't
    // shift. A request that was never made throws from at.
    void answer(std::size_t i, TileFeatures features) { callbacks.at(i)(std::move(features)); }

    std::vector<CanonicalTileID> asked;
    std::vector<TileCallback> callbacks;
};

// Keeps the tile's actions in the order they are reported, so a test can ask afterwards whether a
// parse was ever started.
class ActionObserver final : public TileObserver {
public:
    void onTileChanged(Tile&) override {}
    void onTileError(Tile&, std::exception_ptr) override {}
    void onTileAction(const OverscaledTileID&, const std::string&, TileAction action) override {
        actions.push_back(action);
    }
    std::size_t parses() const {
        return std::size_t(std::count(actions.begin(), actions.end(), TileAction::StartParse));
    }
    std::vector<TileAction> actions;
};

// Evaluates the paint at 2, the z of the 2/1/3 tiles used below. The layer itself is local, but
// the evaluated layer shares its impl and so keeps that alive after the return. The static cast is
// unchecked and holds because the layer is built as a FillLayer two lines up.
Immutable<EvaluatedLayer> fill() {
    style::FillLayer layer("fill", "source");
    auto impl = std::static_pointer_cast<const style::FillLayerImpl>(layer.baseImpl);
    return std::make_shared<const EvaluatedFillLayer>(
        impl, layer.impl().paint.untransitioned().evaluate(EvaluationParameters(2)), CrossfadeParameters{});
}

// A feature without the property, or with one of another number type, throws here instead of being
// skipped, so a conversion that changes the type fails the test.
std::vector<std::uint64_t> indices(const std::vector<Feature>& features) {
    std::vector<std::uint64_t> result;
    for (const Feature& f : features) {
        result.push_back(std::get<std::uint64_t>(f.properties.at("index")));
    }
    return result;
}

class GeoJSONTileTest : public ::testing::Test {
protected:
    // The old scheduler is saved in the initializer, before the body replaces it; the other order
    // would save render and lose the one to restore.
    GeoJSONTileTest()
        : previous(Scheduler::getCurrent(false)) {
        Scheduler::setCurrent(render.get());
        imageManager->setLoaded(true);
    }
    // The destructor body runs before the members are destroyed, so the current scheduler is
    // switched back while render still exists.
    ~GeoJSONTileTest() override { Scheduler::setCurrent(previous); }

    // The values go by position, so their order must follow TileParameters. Each call makes a new
    // handle over the same owner and pool, and all tiles of a test therefore queue on one pool.
    TileParameters parameters() {
        return TileParameters{1.0f,
                              0,
                              transformState,
                              nullptr,
                              MapMode::Continuous,
                              {},
                              imageManager,
                              glyphManager,
                              4,
                              SchedulerHandle(owner, pool),
                              3,
                              1,
                              std::numbers::pi / 3,
                              0,
                              nullptr};
    }

    // Runs tasks until all three queues are empty in the same pass. The short circuit gives an
    // order: render gets a turn only when pool has nothing left, loaderPool only when both are
    // idle, and after each task the search starts again at pool. A task that keeps posting itself
    // would never let this return.
    void settle() {
        while (pool->runOne() || render->runOne() || loaderPool->runOne()) {
        }
    }

    // Three separate queues, so work posted by a tile or by the loader stands still until a test
    // calls settle and can act in between.
    std::shared_ptr<test::ManualScheduler> pool = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<test::ManualScheduler> render = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<test::ManualScheduler> loaderPool = std::make_shared<test::ManualScheduler>();
    Scheduler* previous;
    const util::UniqueIdentity owner = util::makeUniqueIdentity();
    TransformState transformState;
    std::shared_ptr<ImageManager> imageManager = std::make_shared<ImageManager>();
    std::shared_ptr<GlyphManager> glyphManager = std::make_shared<GlyphManager>();
    ActionObserver observer;
};

} // namespace

// A GeoJSON source has no named layers, so even the empty name and an unknown one must give the
// same layer, never null.
TEST(GeoJSONTileData, OneUnnamedLayerWhateverTheName) {
    auto features =
        std::make_shared<const TileFeatures>(TileFeatures{feature(square, 0), feature(square, 1)});
    GeoJSONTileData data(features);
    for (const std::string name : {"", "water", "no layer has this name"}) {
        auto layer = data.getLayer(name);
        ASSERT_NE(layer, nullptr) << name;
        EXPECT_EQ(layer->getName(), "");
        EXPECT_EQ(layer->featureCount(), 2u);
    }
    auto clone = data.clone();
    EXPECT_EQ(clone->getLayer("x")->getFeature(1)->getID(), FeatureIdentifier(std::uint64_t(1)));
    // The three owners are the local variable, data and clone. The layers and the feature read
    // above are gone by now, and a copy of the features in clone would leave the count at 2.
    EXPECT_EQ(features.use_count(), 3) << "the data and its clone share the features";
}

// Each tile geometry must come out as a list of point lists: a point or multi point as one list, a
// multi line as one list per line. Forms without a feature type of their own, the collection and
// the empty geometry, give Unknown and no lists.
TEST(GeoJSONTileData, FeaturesByForm) {
    struct Case {
        const char* name;
        TileGeometry geometry;
        FeatureType type;
        GeometryCollection geometries;
    };
    const std::vector<Case> cases{
        {"point", P{3, 4}, FeatureType::Point, {{P{3, 4}}}},
        {"multi point",
         MultiPoint<std::int16_t>{{1, 1}, {2, 2}, {3, 3}},
         FeatureType::Point,
         {{P{1, 1}, P{2, 2}, P{3, 3}}}},
        {"line", LineString<std::int16_t>{{0, 0}, {9, 9}}, FeatureType::LineString, {{P{0, 0}, P{9, 9}}}},
        {"multi line",
         MultiLineString<std::int16_t>{{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}},
         FeatureType::LineString,
         {{P{0, 0}, P{1, 1}}, {P{2, 2}, P{3, 3}}}},
        {"multi polygon", MultiPolygon<std::int16_t>{}, FeatureType::Polygon, {}},
        {"geometry collection",
         TileGeometryGroup{P{1, 1}, LineString<std::int16_t>{{0, 0}, {1, 1}}},
         FeatureType::Unknown,
         {}},
        {"empty", EmptyGeometry{}, FeatureType::Unknown, {}},
    };
    for (const Case& c : cases) {
        auto features = std::make_shared<const TileFeatures>(TileFeatures{feature(c.geometry, 7)});
        // The tile data and its layer are temporaries that end with this statement, so the feature
        // has to stay readable without them.
        auto f = GeoJSONTileData(features).getLayer("")->getFeature(0);
        EXPECT_EQ(f->getType(), c.type) << c.name;
        const GeometryCollection& first = f->getGeometries();
        EXPECT_EQ(first, c.geometries) << c.name;
        // Compares addresses, not contents: the second call must return the very collection the
        // first one made.
        EXPECT_EQ(&f->getGeometries(), &first) << c.name << ": converted once";
        EXPECT_EQ(f->getValue("index"), Value(std::uint64_t(7)));
        EXPECT_EQ(f->getValue("missing"), std::nullopt);
    }
}

TEST(GeoJSONTileData, PolygonsAreRepairedOnTheirFirstRead) {
    // A counterclockwise outer ring and a bow tie: the buckets want clockwise outer rings
    // without self-intersections.
    auto features = std::make_shared<const TileFeatures>(
        TileFeatures{feature(Polygon<std::int16_t>{{{0, 0}, {0, 100}, {100, 100}, {100, 0}, {0, 0}}}, 0),
                     feature(Polygon<std::int16_t>{{{0, 0}, {100, 100}, {100, 0}, {0, 100}, {0, 0}}}, 1)});
    auto layer = GeoJSONTileData(features).getLayer("");
    // A copy, since the feature it is read from is a temporary; it hides the file's square within
    // this test.
    const GeometryCollection square = layer->getFeature(0)->getGeometries();
    ASSERT_EQ(square.size(), 1u);
    // The signed area is twice the real one and positive for the wanted winding, so a side of 100
    // gives 20000. The ring went in the other way round and would give -20000 unrepaired.
    EXPECT_EQ(ringSignedArea(square[0]), 2 * 100 * 100);
    const GeometryCollection bowTie = layer->getFeature(1)->getGeometries();
    // The edges cross at (50, 50), which leaves one triangle on the left side and one on the
    // right, each a ring of its own.
    ASSERT_EQ(bowTie.size(), 2u) << "two triangles";
    EXPECT_GT(ringSignedArea(bowTie[0]), 0);
    EXPECT_GT(ringSignedArea(bowTie[1]), 0);
}

TEST_F(GeoJSONTileTest, OnlyTheAnswerForTheLatestDataBecomesTileData) {
    auto first = std::make_shared<HeldData>();
    auto second = std::make_shared<HeldData>();
    GeoJSONTile tile({2, 0, {2, 1, 3}}, "source", parameters(), first, &observer);
    tile.setLayers({fill()});
    // The constructor has already asked for the tile, and setting the layers adds no second
    // request.
    ASSERT_EQ(first->asked, (std::vector<CanonicalTileID>{{2, 1, 3}}));

    // Replaced while the first data is still cutting, then given the first data back.
    tile.updateData(second, false);
    tile.updateData(first, false);
    // The first data now holds two requests, one from the constructor and one from the last
    // update. Request 0 is stale although its data is the current one again, so comparing the data
    // objects would not be enough to reject it.
    ASSERT_EQ(first->callbacks.size(), 2u);
    ASSERT_EQ(second->callbacks.size(), 1u);
    first->answer(0, {feature(square, 0)});
    second->answer(0, {feature(square, 1)});
    settle();
    EXPECT_FALSE(tile.isRenderable()) << "both answers were asked for data since replaced";

    first->answer(1, {feature(square, 2), feature(square, 3)});
    settle();
    EXPECT_TRUE(tile.isRenderable());
    std::vector<Feature> found;
    tile.querySourceFeatures(found, {});
    EXPECT_EQ(indices(found), (std::vector<std::uint64_t>{2, 3}));
}

TEST_F(GeoJSONTileTest, AnAnswerAfterTheTileIsGoneIsDropped) {
    auto data = std::make_shared<HeldData>();
    auto tile = std::make_unique<GeoJSONTile>(OverscaledTileID{2, 0, {2, 1, 3}}, "source", parameters(), data,
                                              &observer);
    // The held callback outlives the tile, so the answer below must notice that the tile is gone
    // and not reach into it.
    tile.reset();
    data->answer(0, {feature(square, 0)});
    settle();
    EXPECT_EQ(observer.parses(), 0u);
}

TEST_F(GeoJSONTileTest, SourceQueriesReadTheOneLayerThroughTheFilter) {
    auto data = std::make_shared<HeldData>();
    GeoJSONTile tile({2, 0, {2, 1, 3}}, "source", parameters(), data, &observer);
    std::vector<Feature> found;
    tile.querySourceFeatures(found, {});
    EXPECT_TRUE(found.empty()) << "no data yet";

    tile.setLayers({fill()});
    data->answer(0, {feature(square, 0), feature(square, 1), feature(P{5, 5}, 2)});
    settle();
    SourceQueryOptions options;
    // The name matches nothing, yet all three features come back: the source layer list has no say
    // for GeoJSON.
    options.sourceLayers = std::vector<std::string>{"not used"};
    tile.querySourceFeatures(found, options);
    EXPECT_EQ(indices(found), (std::vector<std::uint64_t>{0, 1, 2}));

    found.clear();
    // Drops index 1 and keeps 0 and 2, so the number parsed from JSON has to compare equal to the
    // unsigned property.
    options.filter = style::Filter(std::shared_ptr<const style::expression::Expression>(
        style::expression::builder::fromJSONText(R"(["!=", ["get", "index"], 1])")));
    tile.querySourceFeatures(found, options);
    EXPECT_EQ(indices(found), (std::vector<std::uint64_t>{0, 2}));
    ASSERT_EQ(found.size(), 2u);
    // The 16-bit tile point comes back as a point in doubles, the form of a query result.
    EXPECT_TRUE(found[1].geometry.is<Point<double>>());
}

TEST(CustomGeometryTiling, ScaleToleranceAndBufferAtAZoom) {
    struct Case {
        std::uint16_t tileSize;
        std::uint16_t buffer;
        double tolerance;
        std::uint8_t z;
        std::uint32_t scale;
        double cutTolerance;
        double cutBuffer;
    };
    // The scale is 8192 / tileSize, so 4096 gives 2 and 512 gives 16. The tolerance is scaled,
    // divided by 8192 and then by 2 to the power z, here 4 at z 2. The buffer is scaled and
    // divided by 8192 only, whatever the zoom: 128 * 16 = 2048, a quarter of the tile. A tile size
    // of 0 gives zeros throughout instead of a division by zero.
    const std::vector<Case> cases{
        {4096, 128, 0.375, 2, 2, 0.375 * 2 / 8192 / 4, 256.0 / 8192},
        {512, 128, 0.375, 0, 16, 0.375 * 16 / 8192, 2048.0 / 8192},
        // 80000 tile units would wrap to 14464 in 16 bits; held at the most 16 bits give.
        {4096, 40000, 0.375, 2, 2, 0.375 * 2 / 8192 / 4, 65535.0 / 8192},
        {0, 128, 0.375, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CustomGeometryTile::TileOptions options;
        options.tileSize = c.tileSize;
        options.buffer = c.buffer;
        options.tolerance = c.tolerance;
        const auto cut = CustomGeometryTile::tilingAt(options, c.z);
        EXPECT_EQ(cut.scale, c.scale) << c.tileSize << " " << c.buffer;
        EXPECT_DOUBLE_EQ(cut.tolerance, c.cutTolerance) << c.tileSize << " " << c.buffer;
        EXPECT_DOUBLE_EQ(cut.buffer, c.cutBuffer) << c.tileSize << " " << c.buffer;
    }
}

TEST(CustomGeometryTiling, AnOversizedBufferWarnsOnceWhenTheSourceIsMade) {
    // Must exist before the sources are made, or their warning would be missed.
    test::LogLines log;
    style::CustomGeometrySource::Options options;
    options.tileOptions.tileSize = 4096;
    options.tileOptions.buffer = 40000;
    style::CustomGeometrySource source("wide", options);
    style::CustomGeometrySource::Options fits;
    fits.tileOptions.tileSize = 4096;
    // The largest buffer that still fits at this tile size: 32767 * 2 = 65534, whereas 40000 * 2 =
    // 80000 is over the limit.
    fits.tileOptions.buffer = 32767;
    style::CustomGeometrySource narrow("narrow", fits);
    ASSERT_TRUE(log.waitFor("clamped to 65535"));
    EXPECT_EQ(log.with("clamped to 65535").size(), 1u);
    EXPECT_EQ(log.with("clamped to 65535").front().find("'wide'") != std::string::npos, true);
    EXPECT_EQ(style::customTileBuffer(*source.impl().tileOptions), 65535);
    EXPECT_EQ(style::customTileBuffer(*narrow.impl().tileOptions), 65534);
}

namespace {

// A custom source's loader on its own pool, with a host that writes each call as a line.
class CustomGeometryTileTest : public GeoJSONTileTest {
protected:
    // The wrap changes only the copy of the world, so tiles with different wraps share the
    // canonical id 2/1/3 and meet in the loader. The options are read at this moment; a test that
    // wants others must replace them first.
    std::unique_ptr<CustomGeometryTile> makeTile(std::int16_t wrap = 0) {
        auto tile = std::make_unique<CustomGeometryTile>(OverscaledTileID{2, wrap, {2, 1, 3}}, "source",
                                                         parameters(), options, loader.self(), &observer);
        tile->setLayers({fill()});
        return tile;
    }
    // Empties the list as it returns it, so each check sees only the calls since the previous one.
    std::vector<std::string> take() { return std::exchange(host, {}); }

    std::vector<std::string> host;
    std::shared_ptr<const CustomGeometryTile::TileOptions> options =
        std::make_shared<const CustomGeometryTile::TileOptions>();
    // Runs on loaderPool, so a fetch or cancel shows up in host only after settle. Declared after
    // host, it is destroyed first and its callbacks never write to a dead list.
    Actor<CustomTileLoader> loader{*loaderPool, [this](const CanonicalTileID&) { host.push_back("fetch"); },
                                   [this](const CanonicalTileID&) { host.push_back("cancel"); }};
};

using Lines = std::vector<std::string>;

// The index is the place in the argument list, so after clipping it still tells which points were
// kept.
GeoJSON points(std::initializer_list<Point<double>> lngLats) {
    FeatureCollection collection;
    std::uint64_t index = 0;
    for (const auto& p : lngLats) {
        GeoJSONFeature f;
        f.geometry = p;
        f.properties = {{"index", index++}};
        collection.push_back(std::move(f));
    }
    return collection;
}

} // namespace

TEST_F(CustomGeometryTileTest, OptionalCancelsEachTimeUntilRequiredFetchesOnce) {
    // Another copy of the canonical tile keeps it registered, so the host sees each cancel.
    auto other = makeTile(1);
    other->setNecessity(TileNecessity::Required);
    settle();
    ASSERT_EQ(take(), Lines{"fetch"});

    auto tile = makeTile();
    tile->setNecessity(TileNecessity::Optional);
    tile->setNecessity(TileNecessity::Optional);
    settle();
    EXPECT_EQ(take(), (Lines{"cancel", "cancel"})) << "a stale tile cancels again";

    // The host answers; a fetch of the copy is then served from the loader's data.
    loader.self().invoke(&CustomTileLoader::setTileData, CanonicalTileID{2, 1, 3}, points({{-100, -80}}));
    settle();
    tile->setNecessity(TileNecessity::Required);
    settle();
    // Holding the pointer keeps this layout alive, so a new one can't be given the same address
    // and pass the comparison below by chance.
    const std::shared_ptr<LayoutResult> layout = tile->getLayoutResult();
    ASSERT_NE(layout, nullptr);
    tile->setNecessity(TileNecessity::Required);
    settle();
    EXPECT_EQ(tile->getLayoutResult(), layout)
        << "the second Required sent nothing, so nothing was laid out again";
    EXPECT_EQ(take(), Lines{}) << "the loader had the data";
    EXPECT_TRUE(tile->isRenderable());
    tile->setNecessity(TileNecessity::Optional);
    settle();
    EXPECT_EQ(take(), Lines{}) << "a renderable tile keeps its data";

    tile.reset();
    settle();
    EXPECT_EQ(take(), Lines{"cancel"}) << "removed from the loader";
}

TEST_F(CustomGeometryTileTest, TheHostsFeaturesAreCutIntoTheTile) {
    CustomGeometryTile::TileOptions clipped;
    clipped.clip = true;
    // The options are const behind the pointer, so they are replaced as a whole, before makeTile
    // reads them.
    options = std::make_shared<const CustomGeometryTile::TileOptions>(clipped);
    auto tile = makeTile();
    tile->setNecessity(TileNecessity::Required);
    settle();

    // Tile 2/1/3 spans longitudes -90 to 0 and latitudes about -66.5 to -85.
    std::vector<Feature> found;
    tile->setTileData(points({{-45, -75}, {100, 10}, {-89, -67}}));
    settle();
    tile->querySourceFeatures(found, {});
    EXPECT_EQ(indices(found), (std::vector<std::uint64_t>{0, 2})) << "clipped to the tile and its buffer";
    ASSERT_FALSE(found.empty());
    const auto& point = found[0].geometry.get<Point<double>>();
    // One tile unit is 90 / 8192, about 0.011 degrees of longitude, so the margin covers the
    // rounding to whole units.
    EXPECT_NEAR(point.x, -45, 0.02);
    EXPECT_NEAR(point.y, -75, 0.02);

    // A bare geometry, an empty collection and a single feature. Each must replace what was there
    // before with an empty result, and the tile still counts as renderable.
    for (const GeoJSON& nothing : {GeoJSON(Geometry(Point<double>{-45, -75})), GeoJSON(FeatureCollection{}),
                                   GeoJSON(GeoJSONFeature{Point<double>{-45, -75}, {}, {}})}) {
        tile->setTileData(nothing);
        settle();
        found.clear();
        tile->querySourceFeatures(found, {});
        EXPECT_TRUE(found.empty()) << "only a non-empty feature collection gives features";
        EXPECT_TRUE(tile->isRenderable());
    }
}
