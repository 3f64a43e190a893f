/*
 * Drives a GeometryTile through its life, from layers and data going in to a layout result, an
 * upload and the teardown, and checks what comes out at each stage. Most tests use a fixture in
 * which the worker pool and the tile's thread are manual schedulers, so a message waits until a
 * test steps it and the test decides which message meets which state. The stub data, its clones
 * and its layers share one record, through which a test counts reads, makes a read throw or calls
 * the tile in the middle of a parse. One observer collects what tiles report, another holds back
 * the host's answers for missing images. Two tests use the real pool instead and poll for results.
 */
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/buckets/heatmap_bucket.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/source_query_options.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/text/glyph_manager.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/geometry_tile.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/geometry_tile_render_data.hpp>
#include <vlr/tile/layout_result.hpp>
#include <vlr/tile/tile_parameters.hpp>

#include "actor/manual_scheduler.hpp"
#include "style/model/layers/layer_test_util.hpp"
#include "support/log_lines.hpp"
#include "support/recording_backend.hpp"
#include "support/stub_feature.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::setJSON;

namespace {

// What the stub data was asked, shared by every clone.
struct DataRecord {
    // Names in the order they were asked for, repeats included, so counting a name tells how often
    // that source layer was opened.
    std::vector<std::string> layersRead;
    // Called as a feature is read, with the layer's name and the feature's index.
    std::function<void(const std::string&, std::size_t)> onFeature;
    // Makes getLayer() throw, after it has noted the name.
    bool throwOnRead = false;
};

// Makes its features on demand, all of the same shape and told apart only by their "index"
// property. It shares ownership of the record, so it stays usable after the StubData that made it
// is gone.
class StubLayer final : public GeometryTileLayer {
public:
    StubLayer(std::string name_, std::size_t count_, std::shared_ptr<DataRecord> record_)
        : name(std::move(name_))
        , count(count_)
        , record(std::move(record_)) {}
    std::size_t featureCount() const override { return count; }
    // The hook runs before the feature is built and on the thread that reads it, so a hook that
    // calls the tile does so from inside the parse.
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override {
        if (record->onFeature) {
            record->onFeature(name, index);
        }
        auto feature = std::make_unique<test::StubFeature>();
        feature->type = FeatureType::Polygon;
        // A closed square: the first point is repeated at the end, which makes five points. The
        // vertex counts expected further down are multiples of this five.
        feature->geometries = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}};
        // Unsigned 64-bit, the type the source query test compares with. Filters on "index" pick
        // single features by this value.
        feature->properties = {{"index", static_cast<std::uint64_t>(index)}};
        return feature;
    }
    std::string getName() const override { return name; }

    std::string name;
    std::size_t count;
    std::shared_ptr<DataRecord> record;
};

// Describes a tile as source layer names with feature counts. A name with a count of zero still
// gives a layer, while an unknown name gives null.
class StubData final : public GeometryTileData {
public:
    StubData(std::map<std::string, std::size_t> layers_, std::shared_ptr<DataRecord> record_)
        : layers(std::move(layers_))
        , record(std::move(record_)) {}
    // The copy gets its own map but the same record, so reads made through a clone are seen by the
    // test too.
    std::unique_ptr<GeometryTileData> clone() const override {
        return std::make_unique<StubData>(layers, record);
    }
    std::unique_ptr<GeometryTileLayer> getLayer(const std::string& name) const override {
        // Noted before the throw and before the lookup, so a read that fails or finds no layer is
        // counted as well.
        record->layersRead.push_back(name);
        if (record->throwOnRead) {
            throw std::runtime_error("unknown command 5");
        }
        auto found = layers.find(name);
        if (found == layers.end()) {
            return nullptr;
        }
        return std::make_unique<StubLayer>(name, found->second, record);
    }

    std::map<std::string, std::size_t> layers;
    std::shared_ptr<DataRecord> record;
};

// Only collects, so a test can compare the whole sequence of actions afterwards. Several tiles may
// report to one instance, and then their counts add up.
class RecordingObserver final : public TileObserver {
public:
    void onTileChanged(Tile&) override { ++changes; }
    void onTileError(Tile&, std::exception_ptr error) override {
        // An exception_ptr cannot be inspected directly, so the error is thrown again to get at
        // its message. An error not derived from std::exception would leave this method.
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

// Plays a host that is slow to answer: the callback for each missing image is kept, and the host
// counts as busy with it until a test calls it.
class MissingImages final : public ImageManagerObserver {
public:
    void onStyleImageMissing(const std::string& id, std::function<void()> done) override {
        missing.push_back(id);
        callbacks.push_back(std::move(done));
    }
    std::vector<std::string> missing;
    std::vector<std::function<void()>> callbacks;
};

// Evaluates the paint properties at one zoom and pairs them with the layer's impl. The impl is
// taken as it is at the time of the call, so callers set the source layer, filter and zoom range
// first.
Immutable<EvaluatedLayer> evaluatedFill(const style::FillLayer& layer, float zoom) {
    auto impl = std::static_pointer_cast<const style::FillLayerImpl>(layer.baseImpl);
    return std::make_shared<const EvaluatedFillLayer>(
        impl, layer.impl().paint.untransitioned().evaluate(EvaluationParameters(zoom)),
        CrossfadeParameters{});
}

// The pattern is JSON text, so a string brings its own quotes: R"("brick")" stands for the value
// "brick". A null pointer leaves the pattern unset.
Immutable<EvaluatedLayer> fill(const std::string& id, const std::string& sourceLayer, float zoom = 14,
                               const char* pattern = nullptr) {
    style::FillLayer layer(id, "source");
    layer.setSourceLayer(sourceLayer);
    if (pattern) {
        EXPECT_EQ(setJSON(layer, "fill-pattern", pattern), std::nullopt);
    }
    return evaluatedFill(layer, zoom);
}

// The counterpart of fill() for heatmaps, whose evaluated layer takes no crossfade parameters.
Immutable<EvaluatedLayer> heatmap(const std::string& id, const std::string& sourceLayer, float zoom = 14) {
    style::HeatmapLayer layer(id, "source");
    layer.setSourceLayer(sourceLayer);
    auto impl = std::static_pointer_cast<const style::HeatmapLayerImpl>(layer.baseImpl);
    return std::make_shared<const EvaluatedHeatmapLayer>(
        impl, layer.impl().paint.untransitioned().evaluate(EvaluationParameters(zoom)));
}

// Tiles are locals of the test bodies, so they are destroyed before the members here. A tile
// refers to the observer by plain pointer and could not outlive it.
class GeometryTileTest : public ::testing::Test {
protected:
    // The scheduler that was current is saved before the body replaces it, for the destructor to
    // put back.
    GeometryTileTest()
        : previous(Scheduler::getCurrent(false)) {
        // The tile's mailbox and the image manager's callbacks bind to the current scheduler.
        Scheduler::setCurrent(render.get());
        imageManager->setObserver(&missingImages);
        imageManager->setLoaded(true);
    }
    // The body runs before the members are destroyed, so the old scheduler is back in place while
    // render still exists. Otherwise the thread would be left with a pointer to a dead scheduler.
    ~GeometryTileTest() override { Scheduler::setCurrent(previous); }

    // Without an atlas argument the pointer stays null; tests that look at the textures' regions
    // pass an atlas of their own.
    TileParameters parameters(MapMode mode = MapMode::Continuous,
                              std::shared_ptr<gfx::DynamicTextureAtlas> atlas = nullptr) {
        // The values are matched by position, so their order must follow the declaration of
        // TileParameters. The handle built from owner and pool is what sends the worker's messages
        // to the manual pool.
        return TileParameters{1.0f,
                              0,
                              transformState,
                              nullptr,
                              mode,
                              {},
                              imageManager,
                              glyphManager,
                              4,
                              SchedulerHandle(owner, pool),
                              3,
                              1,
                              std::numbers::pi / 3,
                              0,
                              std::move(atlas)};
    }

    // Tiles made here share the observer, the image manager and both schedulers, so in a test with
    // two tiles settle() steps both and observer.changes counts both.
    std::unique_ptr<GeometryTile> makeTile(const OverscaledTileID& id = {14, 0, 14, 8000, 5000},
                                           MapMode mode = MapMode::Continuous) {
        return std::make_unique<GeometryTile>(id, "source", parameters(mode), &observer);
    }

    // Each call makes new data over the fixture's one record. By default there is a single source
    // layer "areas" with the features 0 and 1.
    std::unique_ptr<GeometryTileData> data(std::map<std::string, std::size_t> layers = {{"areas", 2}}) {
        return std::make_unique<StubData>(std::move(layers), record);
    }

    // Runs the worker and the tile in turn until neither has anything left.
    void settle() {
        // The tile's thread gets a step only when the pool had none, and after that step the pool
        // is asked again, so work that queues more work is followed to its end. A hook that queued
        // new data on every parse would keep this loop going forever.
        while (pool->runOne() || render->runOne()) {
        }
    }

    // Stands for the worker threads: messages to a worker wait here until runOne(), and pending()
    // tells how many are waiting.
    std::shared_ptr<test::ManualScheduler> pool = std::make_shared<test::ManualScheduler>();
    // Stands for the tile's own thread, where the worker's answers wait.
    std::shared_ptr<test::ManualScheduler> render = std::make_shared<test::ManualScheduler>();
    Scheduler* previous;
    const util::UniqueIdentity owner = util::makeUniqueIdentity();
    TransformState transformState;
    // Declared before the image manager, which is given its address, so it is destroyed after the
    // fixture's reference to that manager.
    MissingImages missingImages;
    std::shared_ptr<ImageManager> imageManager = std::make_shared<ImageManager>();
    std::shared_ptr<GlyphManager> glyphManager = std::make_shared<GlyphManager>();
    std::shared_ptr<DataRecord> record = std::make_shared<DataRecord>();
    RecordingObserver observer;
};

// std::count returns a signed number; the cast allows comparison with unsigned literals without
// mixing signs.
std::size_t count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

} // namespace

// No scheduler is stepped here: the answers are handed straight to onLayout() with ids written out
// by hand. The two setData() calls take the ids 1 and 2, and the second reports no new StartParse
// because the tile is already pending.
TEST_F(GeometryTileTest, OnlyTheLatestRequestEndsThePendingState) {
    auto tile = makeTile();
    tile->setData(nullptr);
    tile->setData(nullptr);
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse}));
    EXPECT_TRUE(tile->isPending());

    tile->onLayout(std::make_shared<LayoutResult>(), 1);
    EXPECT_TRUE(tile->isPending()) << "an older answer is installed but does not end the parse";
    EXPECT_TRUE(tile->isRenderable());
    EXPECT_TRUE(tile->isLoaded());
    EXPECT_EQ(observer.actions.size(), 1u);
    EXPECT_EQ(observer.changes, 1);

    tile->onLayout(std::make_shared<LayoutResult>(), 2);
    EXPECT_FALSE(tile->isPending());
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse, TileAction::EndParse}));
}

// All messages are still queued when the worker takes its first step, because settle() comes after
// both calls. The one parse has to answer with the id of the second call; with the id of the
// first, the tile would stay pending.
TEST_F(GeometryTileTest, SetDataTwiceParsesOnceWithTheSecondId) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas")});
    tile->setData(data());
    tile->setData(data());
    settle();
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse, TileAction::EndParse}));
    EXPECT_EQ(observer.changes, 1) << "the first data was coalesced away";
    EXPECT_EQ(count(record->layersRead, "areas"), 1u);
    EXPECT_FALSE(tile->isPending());
    ASSERT_NE(tile->getLayoutResult(), nullptr);
}

TEST_F(GeometryTileTest, TwoSetDataQueuedBehindAParseGiveOneMoreParse) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas")});
    // Gets the layers out of the way, so that the first parse counted below is the one for the
    // data.
    settle();
    int parses = 0;
    record->onFeature = [&](const std::string&, std::size_t index) {
        // With one group over one source layer, the feature of index 0 is read once per parse, so
        // counting it counts parses.
        if (index != 0) {
            return;
        }
        ++parses;
        // Without this condition every parse would queue another one, and settle() would not
        // return.
        if (parses == 1) {
            // Both arrive while the first parse is still running.
            tile->setData(data());
            tile->setData(data());
        }
    };
    tile->setData(data());
    settle();
    EXPECT_EQ(parses, 2);
    EXPECT_EQ(observer.changes, 2) << "the running parse answers, then the one for the last data";
    EXPECT_FALSE(tile->isPending()) << "the last answer carries the last id";
    // Three setData() calls but a single StartParse: the first answer carries an outdated id, so
    // the tile stays pending until the second answer.
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse, TileAction::EndParse}));
}

TEST_F(GeometryTileTest, LayersBeforeDataParseNothing) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas")});
    settle();
    EXPECT_EQ(observer.changes, 0);
    // Both schedulers are empty by now and the tile is still pending, since without data there is
    // no answer that could end it.
    EXPECT_TRUE(tile->isPending());
    EXPECT_FALSE(tile->isLoaded());
    EXPECT_TRUE(record->layersRead.empty());
    EXPECT_EQ(tile->getLayoutResult(), nullptr);
}

// Null data is not the same as no data: the parse runs and sends a result, whose feature index
// holds null, and the tile becomes renderable with nothing to draw.
TEST_F(GeometryTileTest, NullDataGivesAResultWithoutRenderData) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas")});
    tile->setData(nullptr);
    settle();
    const auto& result = tile->getLayoutResult();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->layerRenderData.empty());
    ASSERT_NE(result->featureIndex, nullptr);
    EXPECT_EQ(result->featureIndex->getData(), nullptr);
    EXPECT_TRUE(tile->isRenderable());
    EXPECT_FALSE(tile->isPending());
}

TEST_F(GeometryTileTest, AFillOnlyStyleAnswersInTheSameStep) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas"), fill("casing", "areas"), fill("alpha", "roads")});
    // Takes the layers' message off the pool, so that the single pool step after setData() is the
    // parse itself.
    settle();
    tile->setData(data({{"areas", 2}, {"roads", 2}}));
    ASSERT_TRUE(pool->runOne());
    EXPECT_EQ(render->pending(), 1u) << "the parse sends the layout result and asks for nothing";
    ASSERT_TRUE(render->runOne());
    const auto& result = tile->getLayoutResult();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(tile->isPending());
    EXPECT_TRUE(missingImages.missing.empty());
    EXPECT_EQ(count(record->layersRead, "areas"), 1u) << "both layers share one pass over the features";

    // The ids are chosen to tell the two orders apart: "alpha" would sort first by name but comes
    // last with its group, while "casing" comes before "fill" although the style lists it after.
    std::vector<std::string> ids;
    for (const auto& [id, entry] : result->layerRenderData) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"casing", "fill", "alpha"}))
        << "groups in style order, the layers of a group by id";
    const auto& first = result->layerRenderData.find("fill")->second;
    const auto& second = result->layerRenderData.find("casing")->second;
    ASSERT_NE(first.bucket, nullptr);
    EXPECT_EQ(first.bucket, second.bucket) << "one bucket for the group";
    EXPECT_TRUE(first.bucket->hasData());
    EXPECT_EQ(second.layerProperties->layerImpl->id, "casing");

    auto renderData = tile->createRenderData();
    EXPECT_EQ(renderData->getBucket(*first.layerProperties->layerImpl), first.bucket.get());
    // Shares its id with an entry of the layout but not its type. A lookup by id alone would hand
    // a fill bucket to a circle layer.
    style::CircleLayer circle("fill", "source");
    EXPECT_EQ(renderData->getBucket(*circle.baseImpl), nullptr) << "an entry of another type is not found";
    // The answer depends on whether the layout has an entry for the id: it has one for "fill" and
    // none for "other".
    EXPECT_TRUE(tile->layerPropertiesUpdated(fill("fill", "areas")));
    EXPECT_FALSE(tile->layerPropertiesUpdated(fill("other", "areas")));
    settle();
}

// Groups of one source layer, of two types and, for the fills, of two filters: the layer is read
// once for all of them, and each group's bucket holds what it would hold alone.
TEST_F(GeometryTileTest, GroupsOfOneSourceLayerReadItOnce) {
    style::LineLayer line("line", "source");
    line.setSourceLayer("areas");
    const auto lineImpl = std::static_pointer_cast<const style::LineLayerImpl>(line.baseImpl);
    auto linePaint = line.impl().paint.untransitioned();
    const Immutable<EvaluatedLayer> evaluatedLine = std::make_shared<const EvaluatedLineLayer>(
        lineImpl, style::evaluate(linePaint, EvaluationParameters(14)), CrossfadeParameters{});
    style::FillLayer filtered("second", "source");
    filtered.setSourceLayer("areas");
    // Of the three features only the one with index 1 passes, which gives 1 * 5 = 5 vertices
    // against 15 for the unfiltered fill.
    ASSERT_EQ(setJSON(filtered, "filter", R"(["==", ["get", "index"], 1])"), std::nullopt);

    auto tile = makeTile();
    // Three groups read "areas": two fills that differ by filter and a line that differs by type.
    // The line stands between the fills, so groups of one type are not neighbours in the style.
    tile->setLayers(
        {fill("fill", "areas"), evaluatedLine, evaluatedFill(filtered, 14), fill("alpha", "roads")});
    settle();
    tile->setData(data({{"areas", 3}, {"roads", 2}}));
    settle();
    const auto& result = tile->getLayoutResult();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(observer.errors.empty());
    EXPECT_EQ(count(record->layersRead, "areas"), 1u);
    EXPECT_EQ(count(record->layersRead, "roads"), 1u);

    // Gives null both for an id without an entry and for a bucket of another type. The bucket
    // belongs to the result, so the pointer holds only as long as the tile keeps this result.
    const auto fillOf = [&](const char* id) {
        const auto found = result->layerRenderData.find(id);
        return found == result->layerRenderData.end()
                   ? nullptr
                   : dynamic_cast<const FillBucket*>(found->second.bucket.get());
    };
    // Each stub feature is one ring of five points.
    ASSERT_NE(fillOf("fill"), nullptr);
    EXPECT_EQ(fillOf("fill")->vertices->elements(), 3u * 5u);
    ASSERT_NE(fillOf("second"), nullptr);
    EXPECT_NE(fillOf("second"), fillOf("fill"));
    EXPECT_EQ(fillOf("second")->vertices->elements(), 5u);
    ASSERT_NE(fillOf("alpha"), nullptr);
    EXPECT_EQ(fillOf("alpha")->vertices->elements(), 2u * 5u);
    // Takes the layout as an argument, unlike fillOf, because it is used on the results of two
    // tiles.
    const auto lineOf = [](const LayoutResult& layout) -> const LineBucket* {
        const auto found = layout.layerRenderData.find("line");
        return found == layout.layerRenderData.end()
                   ? nullptr
                   : dynamic_cast<const LineBucket*>(found->second.bucket.get());
    };
    const LineBucket* shared = lineOf(*result);
    ASSERT_NE(shared, nullptr);

    // The line alone, reading the layer by itself.
    auto alone = makeTile();
    alone->setLayers({evaluatedLine});
    settle();
    alone->setData(data({{"areas", 3}}));
    settle();
    ASSERT_NE(alone->getLayoutResult(), nullptr);
    const LineBucket* own = lineOf(*alone->getLayoutResult());
    ASSERT_NE(own, nullptr);
    // Two empty buffers would compare equal and prove nothing.
    ASSERT_GT(own->vertices->elements(), 0u);
    // Has to end the test on a mismatch: the comparison below takes its length from the line's own
    // buffer and would read past the end of a shorter shared one.
    ASSERT_EQ(shared->vertices->elements(), own->vertices->elements());
    EXPECT_EQ(std::memcmp(shared->vertices->getRawData(), own->vertices->getRawData(),
                          own->vertices->getRawSize() * own->vertices->getRawCount()),
              0);
    // Equal vertices can still be joined differently, so the indices are compared as well.
    EXPECT_EQ(shared->triangles->vector(), own->triangles->vector());
}

// However many groups read one source layer, a few or more than are compared pairwise, the
// layer is read once for all of them, and each group's bucket holds its own features.
TEST_F(GeometryTileTest, AnyNumberOfGroupsOfOneSourceLayerReadItOnce) {
    for (const int groups : {2, 12}) {
        SCOPED_TRACE(testing::Message() << groups << " groups");
        // Distinct filters make distinct groups: group k takes the features of index k and below.
        std::vector<Immutable<EvaluatedLayer>> layers;
        for (int k = 0; k < groups; ++k) {
            style::FillLayer filtered("fill" + std::to_string(k), "source");
            filtered.setSourceLayer("areas");
            // For k = 1 this reads ["<=", ["get", "index"], 1] and lets the features 0 and 1
            // through.
            const std::string filter = R"(["<=", ["get", "index"], )" + std::to_string(k) + "]";
            ASSERT_EQ(setJSON(filtered, "filter", filter.c_str()), std::nullopt);
            layers.push_back(evaluatedFill(filtered, 14));
        }
        layers.push_back(fill("alpha", "roads"));
        // The record belongs to the fixture and would otherwise still hold the reads of the
        // previous round.
        record->layersRead.clear();
        auto tile = makeTile();
        tile->setLayers(layers);
        settle();
        tile->setData(data({{"areas", 3}, {"roads", 2}}));
        settle();
        const auto& result = tile->getLayoutResult();
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(observer.errors.empty());
        EXPECT_EQ(count(record->layersRead, "areas"), 1u);
        EXPECT_EQ(count(record->layersRead, "roads"), 1u);
        // With three features the expected count stops growing at k = 2: groups 0, 1 and 2 hold 5,
        // 10 and 15 vertices, and each group after them holds 15.
        for (int k = 0; k < groups; ++k) {
            const auto found = result->layerRenderData.find("fill" + std::to_string(k));
            ASSERT_NE(found, result->layerRenderData.end());
            const auto* bucket = dynamic_cast<const FillBucket*>(found->second.bucket.get());
            ASSERT_NE(bucket, nullptr);
            // Each stub feature is one ring of five points.
            EXPECT_EQ(bucket->vertices->elements(),
                      std::min<std::size_t>(static_cast<std::size_t>(k) + 1, 3) * 5u);
        }
    }
}

TEST_F(GeometryTileTest, AHeatmapGroupGetsOneBucketOfItsFeaturesPoints) {
    auto tile = makeTile();
    tile->setLayers({heatmap("heat", "areas"), heatmap("glow", "areas")});
    settle();
    tile->setData(data({{"areas", 3}}));
    settle();
    const auto& result = tile->getLayoutResult();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->layerRenderData.size(), 2u);
    const auto& heat = result->layerRenderData.find("heat")->second;
    EXPECT_EQ(heat.bucket, result->layerRenderData.find("glow")->second.bucket);
    // A heatmap point is drawn with four vertices, so 3 features of 5 points make 60.
    const auto* bucket = dynamic_cast<const HeatmapBucket*>(heat.bucket.get());
    ASSERT_NE(bucket, nullptr);
    // Each stub feature is a ring of five points, all inside the tile.
    EXPECT_EQ(bucket->vertices->elements(), 3u * 5u * 4u);
    // The layers of a group share the vertices, but each has paint binders of its own, here "heat"
    // and "glow".
    EXPECT_EQ(bucket->paintPropertyBinders.size(), 2u);
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(GeometryTileTest, AConstantPatternWaitsForItsImageAndIgnoresAStaleAnswer) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas", 14, R"("brick")")});
    tile->setData(data());
    settle();
    // The worker has asked for the image and the host has been told, but its callback is being
    // held. Both schedulers therefore run dry without a result.
    EXPECT_EQ(missingImages.missing, (std::vector<std::string>{"brick"}));
    EXPECT_EQ(tile->getLayoutResult(), nullptr) << "the bucket waits for the pattern";
    EXPECT_TRUE(tile->isPending());

    tile->onImagesAvailable({}, {}, {}, 0);
    settle();
    EXPECT_EQ(tile->getLayoutResult(), nullptr) << "an answer to an older request is ignored";

    // The image goes in before the held callback is called, so that the answer which follows can
    // include it.
    imageManager->addImage(makeImmutable<style::Image::Impl>("brick", PremultipliedImage({2, 2}), 1.0f));
    missingImages.callbacks.front()();
    settle();
    // The request is still parked after the host's callback and is answered by this call. The
    // settle() after it carries the answer to the worker and the layout back to the tile.
    imageManager->answerParkedRequests();
    settle();
    ASSERT_NE(tile->getLayoutResult(), nullptr);
    EXPECT_FALSE(tile->isPending());
    // Waiting for the image is part of the same parse, so EndParse comes once, with the layout.
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse, TileAction::EndParse}));
    const auto& renderData = tile->getLayoutResult()->layerRenderData;
    ASSERT_EQ(renderData.size(), 1u);
    EXPECT_TRUE(renderData.begin()->second.bucket->hasData());
}

TEST_F(GeometryTileTest, ObsoleteInTheMiddleOfAGroupStopsTheParse) {
    auto tile = makeTile();
    tile->setLayers({fill("first", "areas"), fill("second", "roads")});
    // Cancels from inside the read of the first feature, when the worker is already in the middle
    // of the first group. The hook refers to the local tile, so no feature may be read once the
    // test body has ended.
    record->onFeature = [&](const std::string& name, std::size_t index) {
        if (name == "areas" && index == 0) {
            tile->cancel();
        }
    };
    tile->setData(data({{"areas", 3}, {"roads", 3}}));
    settle();
    EXPECT_EQ(count(record->layersRead, "areas"), 1u);
    EXPECT_EQ(count(record->layersRead, "roads"), 0u) << "the next group is never started";
    EXPECT_EQ(tile->getLayoutResult(), nullptr);
    EXPECT_EQ(pool->pending(), 0u);
}

TEST_F(GeometryTileTest, LayersOutsideTheirZoomRangeAreNotSent) {
    // A layer counts as sent if its source layer, which has the same name, was read by the worker.
    struct Case {
        std::uint8_t zoom;
        bool lowSent;
        bool highSent;
    };
    // A tile of zoom 5 serves the zooms from 5 up to 6, so both a layer that starts at 5.5 and one
    // that ends at 5.2 are needed. For a tile of zoom 6 the first still applies, while the second
    // has already ended.
    for (const Case& c : {Case{5, true, true}, Case{6, true, false}}) {
        SCOPED_TRACE(int(c.zoom));
        record->layersRead.clear();
        style::FillLayer low("low", "source");
        low.setSourceLayer("low");
        low.setMinZoom(5.5f);
        style::FillLayer high("high", "source");
        high.setSourceLayer("high");
        high.setMaxZoom(5.2f);
        auto tile = makeTile(OverscaledTileID(c.zoom, 0, CanonicalTileID(c.zoom, 0, 0)));
        tile->setLayers({evaluatedFill(low, c.zoom), evaluatedFill(high, c.zoom)});
        tile->setData(data({{"low", 1}, {"high", 1}}));
        settle();
        EXPECT_EQ(count(record->layersRead, "low"), c.lowSent ? 1u : 0u);
        EXPECT_EQ(count(record->layersRead, "high"), c.highSent ? 1u : 0u);
    }
}

TEST_F(GeometryTileTest, AnErrorOfTheLatestRequestIsReportedAndTheNextDataParsesAgain) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas")});
    // getLayer() now throws inside the parse. The exception must not come out of settle(), but
    // reach the observer as an error of the tile.
    record->throwOnRead = true;
    tile->setData(data());
    settle();
    EXPECT_EQ(observer.errors, (std::vector<std::string>{"unknown command 5"}));
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse, TileAction::Error}));
    // An error is an answer too: the tile counts as loaded and is no longer pending, but it has
    // nothing to draw.
    EXPECT_TRUE(tile->isLoaded());
    EXPECT_FALSE(tile->isRenderable());
    EXPECT_FALSE(tile->isPending());

    // The second data shows that the worker is ready for work again: if it were still held up by
    // the failed parse, no result would come.
    record->throwOnRead = false;
    tile->setData(data());
    settle();
    ASSERT_NE(tile->getLayoutResult(), nullptr);
    EXPECT_FALSE(tile->isPending());
}

TEST_F(GeometryTileTest, CollisionBoxesUnchangedSendNothing) {
    auto tile = makeTile();
    // False is the value the tile starts with, so this is no change and no message goes to the
    // worker.
    tile->setShowCollisionBoxes(false);
    EXPECT_EQ(pool->pending(), 0u);
    tile->setShowCollisionBoxes(true);
    EXPECT_EQ(pool->pending(), 1u);
    EXPECT_TRUE(observer.actions.empty()) << "the pending state is not touched";
    settle();
}

TEST_F(GeometryTileTest, DataForACancelledTileIsDropped) {
    auto tile = makeTile();
    // Cancelled before the data arrives, so setData() has to stop before it reports StartParse; no
    // answer would ever come to match it.
    tile->cancel();
    tile->setData(data());
    EXPECT_TRUE(observer.actions.empty());
    EXPECT_EQ(pool->pending(), 0u);
}

TEST_F(GeometryTileTest, ATileDestroyedWhileParsingReportsCancelled) {
    auto tile = makeTile();
    tile->setData(data());
    // The parse is only queued at this point, as nothing has stepped the pool. The destructor
    // reports Cancelled so that the StartParse does not stay open.
    tile.reset();
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse, TileAction::Cancelled}));
    // Runs the messages that were left in the queues, which have to cope with the tile being gone.
    settle();
}

TEST_F(GeometryTileTest, ResetForgetsTheParse) {
    // The using declarations take over the constructors and make resetWorker() callable from the
    // test.
    struct ResettingTile final : GeometryTile {
        using GeometryTile::GeometryTile;
        using GeometryTile::resetWorker;
    };
    ResettingTile tile({14, 0, 14, 8000, 5000}, "source", parameters(), &observer);
    tile.setLayers({fill("fill", "areas")});
    tile.setData(data());
    settle();
    // Has to hold first, or the check after the reset would not show that the reset changed
    // anything.
    ASSERT_TRUE(tile.isLoaded());
    // Not settled on purpose: the reset has to meet a parse that is under way, which it then
    // reports as Cancelled.
    tile.setData(data());
    tile.resetWorker();
    EXPECT_FALSE(tile.isLoaded());
    EXPECT_FALSE(tile.isPending());
    settle();
    EXPECT_EQ(observer.actions, (std::vector<TileAction>{TileAction::StartParse, TileAction::EndParse,
                                                         TileAction::StartParse, TileAction::Cancelled}));
    // One change is the first layout, the other the late answer. The late one adds no EndParse,
    // because its parse was already reported as cancelled.
    EXPECT_EQ(observer.changes, 2) << "the answer to the data sent before the reset is still installed";
    EXPECT_FALSE(tile.isPending());
}

TEST_F(GeometryTileTest, FadeStatesMoveOnlyInContinuousMode) {
    auto tile = makeTile();
    // A tile in use is not held, and a placement does not move it on; the fade starts with
    // markRenderedPreviously().
    EXPECT_FALSE(tile->holdForFade());
    tile->performedFadePlacement();
    EXPECT_EQ(tile->getFadeState(), GeometryTile::FadeState::Loaded);
    tile->markRenderedPreviously();
    EXPECT_TRUE(tile->holdForFade());
    // It takes two placements to let the tile go: the first leads to NeedsSecondPlacement, in
    // which the tile is still held, and the second to CanRemove. Placements after that change
    // nothing.
    tile->performedFadePlacement();
    EXPECT_EQ(tile->getFadeState(), GeometryTile::FadeState::NeedsSecondPlacement);
    EXPECT_TRUE(tile->holdForFade());
    tile->performedFadePlacement();
    EXPECT_EQ(tile->getFadeState(), GeometryTile::FadeState::CanRemove);
    EXPECT_FALSE(tile->holdForFade());
    tile->performedFadePlacement();
    EXPECT_EQ(tile->getFadeState(), GeometryTile::FadeState::CanRemove);
    // A tile that is wanted again returns to Loaded even from CanRemove, so a later fade starts
    // from the beginning.
    tile->markRenderedIdeal();
    EXPECT_EQ(tile->getFadeState(), GeometryTile::FadeState::Loaded);

    // In static mode the tile is not held, even after it was marked as rendered previously.
    auto still = makeTile({14, 0, 14, 8000, 5000}, MapMode::Static);
    still->markRenderedPreviously();
    EXPECT_FALSE(still->holdForFade());
}

TEST_F(GeometryTileTest, SourceFeaturesNeedASourceLayer) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas")});
    tile->setData(data());
    settle();
    // Created before the query, so that it catches the line the query logs.
    test::LogLines log;
    std::vector<Feature> features;
    SourceQueryOptions options;
    // An empty filter lets all features through, so the empty result below comes from the lack of
    // source layers alone.
    options.filter = style::Filter();
    tile->querySourceFeatures(features, options);
    EXPECT_TRUE(features.empty());
    EXPECT_TRUE(log.waitFor("At least one sourceLayer required"));

    // The data returns null for "missing", which must be skipped without ending the query. The two
    // features are those of "areas", in the order of their index.
    options.sourceLayers = std::vector<std::string>{"missing", "areas"};
    tile->querySourceFeatures(features, options);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[1].properties.at("index"), Value(std::uint64_t(1)));
}

// The worker on the real pool and the tile on this thread's run loop.
TEST(GeometryTileOnThePool, ParsesAndAnswersAcrossThreads) {
    TransformState transformState;
    auto imageManager = std::make_shared<ImageManager>();
    imageManager->setLoaded(true);
    auto record = std::make_shared<DataRecord>();
    RecordingObserver observer;
    TileParameters parameters{1.0f,
                              0,
                              transformState,
                              nullptr,
                              MapMode::Continuous,
                              {},
                              imageManager,
                              std::make_shared<GlyphManager>(),
                              4,
                              SchedulerHandle(),
                              3,
                              1,
                              std::numbers::pi / 3,
                              0,
                              nullptr};
    // Rounds take turns between two endings: 0, 2, 4 and so on drop the tile right after its data
    // was sent, and 1, 3, 5 and so on wait for its layout, ten rounds each.
    for (int round = 0; round < 20; ++round) {
        auto tile = std::make_unique<GeometryTile>(OverscaledTileID(14, 0, 14, 8000, 5000), "source",
                                                   parameters, &observer);
        // This test adds no image "brick", so the second layer holds the layout back until the
        // parked request is answered without it.
        tile->setLayers({fill("fill", "areas"), fill("other", "areas", 14, R"("brick")")});
        tile->setData(std::make_unique<StubData>(std::map<std::string, std::size_t>{{"areas", 4}}, record));
        tile->setData(std::make_unique<StubData>(std::map<std::string, std::size_t>{{"areas", 4}}, record));
        if (round % 2 == 0) {
            // Torn down while the worker may still be parsing.
            continue;
        }
        ASSERT_TRUE(test::waitFor([&] {
            // What the frame would do for the images the host could not supply.
            imageManager->answerParkedRequests();
            return tile->getLayoutResult() != nullptr;
        }));
        EXPECT_FALSE(tile->isPending());
    }
}

TEST(GeometryTileOnThePool, TilesPlaceTheirPatternsInOneAtlasWhileTheRenderThreadUploads) {
    TransformState transformState;
    auto imageManager = std::make_shared<ImageManager>();
    // Added before any tile exists, so no tile has to wait for the host to supply it.
    imageManager->addImage(makeImmutable<style::Image::Impl>("brick", PremultipliedImage({3, 3}), 1.0f));
    imageManager->setLoaded(true);
    RecordingObserver observer;
    test::RecordingBackend backend;
    auto atlas = std::make_shared<gfx::DynamicTextureAtlas>(backend.getContext(), 4096);
    // Kept by the test, so that it can still wait for the pool after the tiles are gone.
    const SchedulerHandle pool;
    const TileParameters parameters{1.0f,
                                    0,
                                    transformState,
                                    nullptr,
                                    MapMode::Continuous,
                                    {},
                                    imageManager,
                                    std::make_shared<GlyphManager>(),
                                    4,
                                    pool,
                                    3,
                                    1,
                                    std::numbers::pi / 3,
                                    0,
                                    atlas};
    auto encoder = backend.getContext().createCommandEncoder();
    auto pass = encoder->createUploadPass("upload", backend.getDefaultRenderable());
    std::vector<std::unique_ptr<GeometryTile>> tiles;
    // Eight tiles ask for the same pattern at about the same time. They must end up sharing one
    // region of the atlas and not place a copy each.
    for (std::uint32_t x = 0; x < 8; ++x) {
        tiles.push_back(std::make_unique<GeometryTile>(OverscaledTileID(14, 0, 14, 8000 + x, 5000), "source",
                                                       parameters, &observer));
        tiles.back()->setLayers({fill("fill", "areas", 14, R"("brick")")});
        tiles.back()->setData(std::make_unique<StubData>(std::map<std::string, std::size_t>{{"areas", 4}},
                                                         // Each worker writes its own.
                                                         std::make_shared<DataRecord>()));
    }
    // The render thread uploads what is there while the workers still place theirs.
    ASSERT_TRUE(test::waitFor([&] {
        // Counted anew on each poll, so the wait ends only when all eight tiles have a result.
        // Tiles that were ready earlier are uploaded again each time, which lets uploads overlap
        // with the placing of the others.
        std::size_t done = 0;
        for (const auto& tile : tiles) {
            if (tile->getLayoutResult()) {
                tile->createRenderData()->upload(*pass);
                ++done;
            }
        }
        return done == tiles.size();
    }));
    // This copy of the pointer keeps the texture alive after the tiles are cleared, so its regions
    // can still be counted at the end.
    const auto texture = tiles.front()->getLayoutResult()->imageTexture;
    ASSERT_NE(texture, nullptr);
    for (const auto& tile : tiles) {
        EXPECT_EQ(tile->getLayoutResult()->imageTexture, texture);
        EXPECT_EQ(tile->getLayoutResult()->imageTextureHandles,
                  tiles.front()->getLayoutResult()->imageTextureHandles);
    }
    EXPECT_EQ(texture->usedRegions(), 1);
    tiles.clear();
    // Regions are given back by tasks on the pool, so the count is only final when the pool has
    // run dry.
    pool.waitUntilDrained();
    EXPECT_EQ(texture->usedRegions(), 0);
    // With its last region returned, the texture leaves the atlas's list, although the test still
    // holds a reference to it.
    EXPECT_TRUE(atlas->getTextures().empty());
}

TEST_F(GeometryTileTest, CollisionBoxesAfterAResultParseAgainButNotWhileWaiting) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas")});
    tile->setData(data());
    settle();
    ASSERT_EQ(observer.changes, 1);
    // No new data is sent, so the worker has to parse what it kept; that is the second read of
    // "areas".
    tile->setShowCollisionBoxes(true);
    settle();
    EXPECT_EQ(observer.changes, 2) << "the result was sent, so the worker parses again";
    EXPECT_EQ(count(record->layersRead, "areas"), 2u);

    auto waiting = makeTile();
    waiting->setLayers({fill("fill", "areas", 14, R"("brick")")});
    waiting->setData(data());
    settle();
    // Drops the reads of the waiting tile's own parse, so that a read noted from here on could
    // only come from the flag.
    record->layersRead.clear();
    waiting->setShowCollisionBoxes(true);
    settle();
    EXPECT_TRUE(record->layersRead.empty()) << "the coming layout takes the flag";
    EXPECT_EQ(waiting->getLayoutResult(), nullptr);
}

TEST_F(GeometryTileTest, AResultGivesItsAtlasRegionsBackWithTheLastReference) {
    test::RecordingBackend backend;
    auto atlas = std::make_shared<gfx::DynamicTextureAtlas>(backend.getContext(), 4096);
    // Declared outside the block, so that the regions can be counted once the tile and its results
    // are gone.
    std::shared_ptr<gfx::DynamicTexture> texture;
    {
        GeometryTile tile({14, 0, 14, 8000, 5000}, "source", parameters(MapMode::Continuous, atlas),
                          &observer);
        imageManager->addImage(makeImmutable<style::Image::Impl>("brick", PremultipliedImage({2, 2}), 1.0f));
        tile.setLayers({fill("fill", "areas", 14, R"("brick")")});
        tile.setData(data());
        settle();
        // A copy of the pointer, so the first result and its hold on the region survive the second
        // layout. Further down, second is only a reference to the tile's own pointer.
        const auto first = tile.getLayoutResult();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->patternPositions.count("brick"), 1u);
        EXPECT_EQ(first->atlas, atlas);
        ASSERT_NE(first->glyphTexture, nullptr) << "glyphs are placed for the waiting layout";
        EXPECT_EQ(first->glyphTexture->getSize(), (Size{1, 1})) << "none: the placeholder";
        texture = first->imageTexture;
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(atlas->getTextures(), std::vector<std::shared_ptr<gfx::DynamicTexture>>{texture});
        EXPECT_EQ(texture->usedRegions(), 1);

        tile.setData(data());
        settle();
        const auto& second = tile.getLayoutResult();
        ASSERT_NE(second, first);
        EXPECT_EQ(second->imageTexture, texture);
        EXPECT_EQ(second->imageTextureHandles, first->imageTextureHandles) << "the same region, shared";
        // Two results are alive at this point, but they share the handle, so the region is counted
        // once.
        EXPECT_EQ(texture->usedRegions(), 1);
    }
    // The end of the block dropped the tile and both results, which leaves the return of the
    // region as a task on the pool.
    settle();
    EXPECT_EQ(texture->usedRegions(), 0) << "the last result gave its region back, on the pool";
    EXPECT_TRUE(atlas->getTextures().empty());
}

TEST_F(GeometryTileTest, TheUploadWritesTheAtlasPixelsAndAnImageReplacedInPlace) {
    test::RecordingBackend backend;
    auto atlas = std::make_shared<gfx::DynamicTextureAtlas>(backend.getContext(), 4096);
    GeometryTile tile({14, 0, 14, 8000, 5000}, "source", parameters(MapMode::Continuous, atlas), &observer);
    // Red bytes 1 2 / 3 4.
    const auto brick = [](std::uint8_t base) {
        PremultipliedImage pixels({2, 2});
        // A pixel takes four bytes, of which the first is red and the last is alpha. brick(1) has
        // the red values 1 to 4 and brick(11) has 11 to 14.
        for (std::uint8_t i = 0; i < 4; ++i) {
            pixels.data[i * 4] = static_cast<std::uint8_t>(base + i);
            pixels.data[i * 4 + 3] = 255;
        }
        return makeImmutable<style::Image::Impl>("brick", std::move(pixels), 1.0f);
    };
    imageManager->addImage(brick(1));
    tile.setLayers({fill("fill", "areas", 14, R"("brick")")});
    tile.setData(data());
    settle();
    ASSERT_NE(tile.getLayoutResult(), nullptr);

    auto encoder = backend.getContext().createCommandEncoder();
    auto pass = encoder->createUploadPass("upload", backend.getDefaultRenderable());
    auto renderData = tile.createRenderData();
    // upload() fills in this object, so the same reference shows no icon texture here and shows
    // one after the upload.
    const auto& textures = renderData->getAtlasTextures();
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->icon, nullptr) << "nothing before the first upload";
    renderData->upload(*pass);
    ASSERT_NE(textures->icon, nullptr);
    ASSERT_NE(textures->glyph, nullptr);
    EXPECT_EQ(textures->icon, tile.getLayoutResult()->imageTexture->getTexture());

    const ImagePosition position = *renderData->getPattern("brick");
    const std::uint32_t width = textures->icon->getSize().width;
    // The red bytes of the padded rectangle, row by row.
    const auto padded = [&] {
        // Fetched on each call, so the same lambda shows what the first and then the second upload
        // left in the texture.
        const auto& pixels = test::recordedPixels(*textures->icon);
        std::vector<int> red;
        for (std::uint32_t y = position.y; y < position.y + position.h; ++y) {
            for (std::uint32_t x = position.x; x < position.x + position.w; ++x) {
                // A texture row is width pixels long with four bytes each, so this is the red byte
                // of the pixel at (x, y). at() throws if the rectangle leaves the texture.
                red.push_back(pixels.at((std::size_t{y} * width + x) * 4));
            }
        }
        return red;
    };
    // Four rows of four: the image 1 2 / 3 4 sits in the middle with a border of one pixel that
    // wraps around. Left of 1 stands 2, the other end of its row; above 1 2 stands the bottom row
    // 3 4, and below 3 4 the top row 1 2. The corners stay 0.
    EXPECT_EQ(padded(), (std::vector<int>{0, 3, 4, 0, 2, 1, 2, 1, 4, 3, 4, 3, 0, 1, 2, 0}));

    // The same size: replaced in place (no new layout), a new version the tile's atlas does not
    // have yet.
    ASSERT_FALSE(imageManager->updateImage(brick(11)));
    // Finds that the image's version differs from the one in the tile's position and queues a
    // patch, which the next upload() writes and removes.
    renderData->prepare(*imageManager);
    // A reference to the render data's own list, so the checks below see it being emptied by
    // upload().
    auto& patches = static_cast<GeometryTileRenderData&>(*renderData).getImagePatches();
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_TRUE(patches[0].pattern);
    renderData->upload(*pass);
    EXPECT_TRUE(patches.empty());
    EXPECT_EQ(padded(), (std::vector<int>{0, 13, 14, 0, 12, 11, 12, 11, 14, 13, 14, 13, 0, 11, 12, 0}))
        << "the new pixels, and the border made of them";
    EXPECT_EQ(test::recordedCounts(*textures->icon).outOfBounds, 0u);

    renderData->prepare(*imageManager);
    EXPECT_TRUE(patches.empty()) << "the position took the image's version";
}

TEST_F(GeometryTileTest, FeatureStatesReachTheBucketsOfTheirSourceLayer) {
    auto tile = makeTile();
    tile->setLayers({fill("fill", "areas"), fill("other", "roads")});
    tile->setData(data({{"areas", 2}, {"roads", 2}}));
    settle();
    const auto& result = tile->getLayoutResult();
    ASSERT_NE(result, nullptr);
    Bucket& areas = *result->layerRenderData.find("fill")->second.bucket;
    Bucket& roads = *result->layerRenderData.find("other")->second.bucket;
    // Set by hand, since nothing is uploaded in this test. A flag that has been cleared again
    // shows that a state reached the bucket.
    areas.uploaded = true;
    roads.uploaded = true;

    // Neither call names a feature: the first has no source layer at all, the second has "areas"
    // with nothing in it.
    tile->setFeatureState({});
    tile->setFeatureState({{"areas", {}}});
    EXPECT_TRUE(areas.isUploaded()) << "no feature, nothing to update";

    // The nesting is source layer, feature id, then state name and value: "hover" is true for the
    // feature "1" of "areas".
    tile->setFeatureState({{"areas", {{"1", {{"hover", true}}}}}});
    EXPECT_FALSE(areas.isUploaded()) << "the bucket must be uploaded again";
    EXPECT_TRUE(roads.isUploaded()) << "another source layer's bucket is left alone";
}
