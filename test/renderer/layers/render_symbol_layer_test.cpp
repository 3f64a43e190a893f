/*
 * Checks how a symbol layer evaluates its style, decides whether it has anything to draw, and
 * hands its buckets to label placement. The first tests drive the layer alone: set properties,
 * evaluate, and read the render passes and evaluated values. The placement tests lay out real
 * buckets in the tiles of zoom 1 and follow the steps of a frame: the layer collects its buckets,
 * the index numbers their symbols, a placement decides which show, and the outcome is written into
 * the buckets' vertices. The layer, the view and the buckets are shared by those steps, so a
 * change to one appears in the next step that reads it.
 */
#include "layer_test_frame.hpp"
#include "layout/symbol_layout_fixture.hpp"
#include "renderer/fake_render_source.hpp"
#include "style/model/layers/layer_test_util.hpp"
#include "support/log_lines.hpp"

#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/layers/render_symbol_layer.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/text/cross_tile_symbol_index.hpp>
#include <vlr/text/placement.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vlr;
using vlr::test::setJSON;

namespace {

using Properties = std::map<std::string, std::string>;

struct SymbolLayerFixture {
    explicit SymbolLayerFixture(const Properties& properties) {
        for (const auto& [name, value] : properties) {
            EXPECT_EQ(setJSON(style, name, value), std::nullopt) << name;
        }
        // The impl is read once the properties are in. Later changes to style stay unknown to the
        // layer until its baseImpl is assigned again.
        layer = std::make_unique<RenderSymbolLayer>(
            std::static_pointer_cast<const style::SymbolLayerImpl>(style.baseImpl));
        layer->transition(TransitionParameters{});
    }

    // Meaningful after evaluate has run. The reference leads into the layer's current properties,
    // which a further evaluate may replace.
    const EvaluatedSymbolLayer& evaluated() const {
        return static_cast<const EvaluatedSymbolLayer&>(*layer->getEvaluatedProperties());
    }

    style::SymbolLayer style{"labels", "source"};
    std::unique_ptr<RenderSymbolLayer> layer;
};

// A pass is needed as soon as icon or text may show, so hiding the icons alone still leaves 2. In
// the fifth case both fills are invisible and a halo colour suffices, with no halo width given.
// The layer and its evaluated properties must report the same passes.
TEST(RenderSymbolLayer, RenderPassFollowsWhatCanShow) {
    const struct {
        Properties paint;
        std::uint8_t passes;
    } cases[] = {
        {{}, 2},
        {{{"icon-opacity", "0"}, {"text-opacity", "0"}}, 0},
        {{{"icon-opacity", "0"}}, 2},
        // Invisible colours and halos: nothing to draw.
        {{{"icon-color", "\"rgba(0,0,0,0)\""}, {"text-color", "\"rgba(0,0,0,0)\""}}, 0},
        {{{"icon-color", "\"rgba(0,0,0,0)\""},
          {"text-color", "\"rgba(0,0,0,0)\""},
          {"text-halo-color", "\"red\""}},
         2},
        // A data-driven opacity may be above 0 for some features.
        {{{"icon-opacity", "0"}, {"text-opacity", R"(["get", "o"])"}}, 2},
    };
    for (const auto& c : cases) {
        SymbolLayerFixture f(c.paint);
        f.layer->evaluate(EvaluationParameters(10));
        EXPECT_EQ(f.layer->getRenderPasses(), c.passes) << ::testing::PrintToString(c.paint);
        EXPECT_EQ(f.evaluated().renderPasses, c.passes);
    }
}

TEST(RenderSymbolLayer, EvaluatesOnlyWhatCanHaveChanged) {
    SymbolLayerFixture f(Properties{{"icon-opacity", R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 1])"},
                                    {"text-opacity", R"(["get", "o"])"},
                                    {"text-halo-width", "3"}});
    f.layer->evaluate(EvaluationParameters(5));
    const auto& first = f.evaluated().evaluated;
    ASSERT_TRUE(first.get<style::IconOpacity>().isConstant());
    // The opacity rises from 0 at zoom 0 to 1 at zoom 10, so zoom 5 gives 5 / 10 = 0.5, and zoom 8
    // further down gives 0.8.
    EXPECT_FLOAT_EQ(first.get<style::IconOpacity>().asConstant(), 0.5f);
    // A copy, since the object that first refers to may be gone after the next evaluate.
    const auto textOpacity = first.get<style::TextOpacity>();

    // The style changes the constant under the layer's feet; only a layer change re-reads it.
    ASSERT_EQ(setJSON(f.style, "text-halo-width", "7"), std::nullopt);
    f.layer->baseImpl = f.style.baseImpl;
    EvaluationParameters zoomed(8);
    // Marks the zoom as changed but not the layer. Values that follow the zoom are worked out
    // again, the others are carried over, which is why the halo width stays 3 although the impl
    // says 7.
    zoomed.zoomChanged = true;
    f.layer->evaluate(zoomed);
    const auto& second = f.evaluated().evaluated;
    EXPECT_FLOAT_EQ(second.get<style::IconOpacity>().asConstant(), 0.8f);
    EXPECT_TRUE(second.get<style::TextOpacity>() == textOpacity);
    EXPECT_FLOAT_EQ(second.get<style::TextHaloWidth>().asConstant(), 3.0f);
}

TEST(RenderSymbolLayer, SectionColoursOverrideTheTextColour) {
    // A format expression by itself is no override: these sections change the font scale and leave
    // the colour to the layer.
    SymbolLayerFixture plain(Properties{{"text-field", R"(["format", "a", {}, "b", {"font-scale": 2}])"}});
    plain.layer->evaluate(EvaluationParameters(10));
    EXPECT_FALSE(plain.layer->hasFormatSectionOverrides());
    EXPECT_TRUE(plain.evaluated().evaluated.get<style::TextColor>().isConstant());

    // The layer's own colour is invisible; a section's colour may not be.
    const Properties hidden{{"text-color", "\"rgba(0,0,0,0)\""}, {"icon-opacity", "0"}};
    Properties withSections = hidden;
    withSections["text-field"] = R"(["format", "a", {}, "b", {"text-color": "red"}])";
    SymbolLayerFixture coloured(withSections);
    coloured.layer->evaluate(EvaluationParameters(10));
    EXPECT_TRUE(coloured.layer->hasFormatSectionOverrides());
    const auto& color = coloured.evaluated().evaluated.get<style::TextColor>();
    // asExpression below needs a value that is not constant, so the test stops here otherwise.
    ASSERT_FALSE(color.isConstant());
    EXPECT_EQ(color.asExpression().getExpression().kind(),
              style::expression::ExpressionKind::FormatSectionOverride);
    // Neither the layer's text colour nor its icons can show, so the pass rests on the section's
    // red alone. The same properties without sections, next, give 0.
    EXPECT_EQ(coloured.layer->getRenderPasses(), 2);

    SymbolLayerFixture uncoloured(hidden);
    uncoloured.layer->evaluate(EvaluationParameters(10));
    EXPECT_EQ(uncoloured.layer->getRenderPasses(), 0);
}

TEST(RenderSymbolLayer, PlacementItemsGoInSortKeyOrder) {
    // insertBySortKey works on whatever item has an optional sortKeyRange with a sortKey, so these
    // small types are enough to test it without buckets.
    struct Range {
        float sortKey;
    };
    struct Item {
        int name;
        std::optional<Range> sortKeyRange;
    };
    // Three tiles with ranges 5, 1 and 5, then a bucket without a range.
    std::list<Item> list;
    insertBySortKey(list, Item{1, Range{5}});
    insertBySortKey(list, Item{2, Range{1}});
    insertBySortKey(list, Item{3, Range{5}});
    insertBySortKey(list, Item{4, std::nullopt});
    insertBySortKey(list, Item{5, Range{-1}});
    insertBySortKey(list, Item{6, Range{0}});
    std::vector<int> order;
    for (const Item& item : list) {
        order.push_back(item.name);
    }
    // Equal keys keep their order of arrival, so 1 comes before 3. Item 4 has no range and ranks
    // as key 0: it follows -1, and item 6, whose key is 0 too, arrives later and goes behind it.
    EXPECT_EQ(order, (std::vector<int>{5, 4, 6, 2, 1, 3}));
}

TEST(RenderSymbolLayer, TheFactoryMakesTheSymbolRenderLayer) {
    style::SymbolLayer style("labels", "source");
    auto layer = LayerManager::get().createRenderLayer(style.baseImpl);
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(dynamic_cast<RenderSymbolLayer*>(layer.get()), nullptr);
    // No transition has been started on the new layer, so it has none to report.
    EXPECT_FALSE(layer->isCrossfading());
    EXPECT_FALSE(layer->hasTransition());
}

} // namespace

namespace {

using namespace std::chrono_literals;

// The world at zoom 1 in a 1024-pixel viewport: the tiles of zoom 1 are 512 pixels wide.
TransformState worldView() {
    TransformState state;
    state.setSize({1024, 1024});
    state.setLatLngZoom(LatLng(0, 0), 1);
    return state;
}

std::shared_ptr<const UpdateParameters> frameAt(const TransformState& state, TimePoint time) {
    // The fields are filled by position, so a field added to or moved in UpdateParameters shifts
    // the meaning of the values after it. View and time are the two that the tests choose.
    return std::make_shared<const UpdateParameters>(
        UpdateParameters{true,
                         MapMode::Continuous,
                         1.0f,
                         0,
                         time,
                         state,
                         "",
                         nullptr,
                         true,
                         style::TransitionOptions(),
                         std::make_shared<const style::Light::Impl>(),
                         nullptr,
                         nullptr,
                         nullptr,
                         {},
                         nullptr,
                         4,
                         false,
                         true,
                         3.0,
                         1.0,
                         std::numbers::pi / 3,
                         0.0});
}

// A symbol layer over laid-out buckets, one per tile of zoom 1.
struct SymbolFrame {
    explicit SymbolFrame(const Properties& layout_ = {})
        : layout(layout_) {
        // emplace leaves a text-field alone that the test has given. Otherwise labels take the
        // feature's name, without which there would be no text to lay out.
        layout.emplace("text-field", R"(["get", "name"])");
        for (const auto& [name, value] : layout) {
            EXPECT_EQ(setJSON(run.layer, name, value), std::nullopt) << name;
        }
        layer = std::make_unique<RenderSymbolLayer>(
            std::static_pointer_cast<const style::SymbolLayerImpl>(run.layer.baseImpl));
        layer->transition(TransitionParameters{});
        // Zoom 1 is the zoom of the tiles and of the view. The render data takes these properties
        // later, so they must exist before tiles() runs.
        layer->evaluate(EvaluationParameters(1));
    }

    // One tile per feature list; the buckets are laid out as for the first tile of zoom 1.
    void tiles(const std::vector<std::vector<test::StubFeature>>& features) {
        std::vector<OverscaledTileID> ids;
        for (std::size_t i = 0; i < features.size(); ++i) {
            // Numbers the tiles row by row: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1) and 3 is (1, 1).
            // Zoom 1 has no more than these four.
            ids.emplace_back(
                1, 0,
                CanonicalTileID(1, static_cast<std::uint32_t>(i % 2), static_cast<std::uint32_t>(i / 2)));
        }
        source.setTiles(ids);
        // The matrices belong to the tiles just listed and to the current view. A test that moves
        // the view has to set them again.
        source.setMatrices(state);
        for (std::size_t i = 0; i < features.size(); ++i) {
            // A separate layout run per tile, given the same properties as the layer, keeps the
            // buckets independent of each other.
            test::SymbolLayoutRun tileRun;
            for (const auto& [name, value] : layout) {
                EXPECT_EQ(setJSON(tileRun.layer, name, value), std::nullopt) << name;
            }
            auto bucket = tileRun.bucket(features[i], 1);
            // A failed assertion leaves this method only, and the calling test goes on.
            ASSERT_NE(bucket, nullptr);
            // Entries are appended, so buckets[i] is the bucket of tile i as long as tiles() is
            // called once per frame object.
            buckets.push_back(bucket);
            source.setRenderData(
                i, std::make_unique<test::BucketRenderData>(
                       run.layer.getID(), LayerRenderData{bucket, layer->getEvaluatedProperties()}));
        }
    }

    // Collects the placement items anew from the source, so a bucket that has become unusable
    // since the last call can drop out here.
    void prepare() { layer->prepare(LayerPrepareParameters{&source, nullptr, nullptr, nullptr, state}); }

    // Indexes, places and writes the layer as a frame does.
    std::shared_ptr<Placement> place(std::shared_ptr<const Placement> previous, TimePoint time) {
        prepare();
        // Gives the symbols their crossTileId, under which placements and opacities are filed. It
        // must come after prepare, which supplies the buckets, and before the placement that uses
        // the IDs.
        index.addLayer(*layer, 0);
        // The new placement continues the fades of the previous one, measured by the time between
        // the two.
        auto placement = Placement::create(frameAt(state, time), std::move(previous));
        placement->placeAllLayers({layer.get()});
        // Writes the result into the vertices. The last argument asks for the opacities to be
        // written again even if nothing else changed.
        placement->updateLayerOpacities(*layer, state, true);
        return placement;
    }

    Properties layout;
    test::SymbolLayoutRun run;
    TransformState state = worldView();
    test::FakeRenderSource source;
    std::unique_ptr<RenderSymbolLayer> layer;
    std::vector<std::shared_ptr<SymbolBucket>> buckets;
    CrossTileSymbolIndex index;
};

// Returns the values as they are packed for the vertices, one per layout vertex, and not opacities
// between 0 and 1.
std::vector<float> textOpacities(const SymbolBucket& bucket) {
    std::vector<float> result;
    for (const auto& vertex : bucket.text.opacityVertices.vector()) {
        result.push_back(vertex.a_fade_opacity);
    }
    return result;
}

TEST(RenderSymbolLayerPlacement, PlacementItemsFollowTheSortKeys) {
    SymbolFrame frame(Properties{{"symbol-sort-key", R"(["get", "k"])"}});
    frame.tiles({{test::namedPoint("a", 100, 100, {{"k", 5.0}})},
                 {test::namedPoint("b", 100, 100, {{"k", 1.0}})},
                 {test::namedPoint("c", 100, 100, {{"k", 5.0}})}});
    frame.prepare();
    std::vector<std::pair<float, const SymbolBucket*>> items;
    for (const BucketPlacementData& item : frame.layer->getPlacementData()) {
        ASSERT_TRUE(item.sortKeyRange);
        items.emplace_back(item.sortKeyRange->sortKey, &item.bucket.get());
    }
    // The tiles carry keys 5, 1 and 5. The second goes first, and the two with equal keys stay in
    // tile order.
    EXPECT_EQ(items,
              (std::vector<std::pair<float, const SymbolBucket*>>{
                  {1, frame.buckets[1].get()}, {5, frame.buckets[0].get()}, {5, frame.buckets[2].get()}}));
}

TEST(RenderSymbolLayerPlacement, OnlyTheGroupLeaderPlacesASharedBucket) {
    SymbolFrame frame;
    frame.tiles({{test::namedPoint("a", 100, 100)}});
    style::SymbolLayer follower("follower", "source");
    RenderSymbolLayer other(std::static_pointer_cast<const style::SymbolLayerImpl>(follower.baseImpl));
    // Puts the same bucket into the tile under the follower's name, so the follower does find it
    // and its empty list cannot come from a missing bucket.
    frame.source.setRenderData(
        0, std::make_unique<test::BucketRenderData>(
               "follower", LayerRenderData{frame.buckets[0], frame.layer->getEvaluatedProperties()}));
    other.prepare(LayerPrepareParameters{&frame.source, nullptr, nullptr, nullptr, frame.state});
    // The bucket was laid out for "labels", which leads the group. If followers placed it as well,
    // its labels would be placed once per layer and compete with themselves.
    EXPECT_TRUE(other.getPlacementData().empty());
}

TEST(RenderSymbolLayerPlacement, LabelsArePlacedAndFadeAcrossPlacements) {
    SymbolFrame frame;
    // Two labels on one spot and one apart, in one tile; a copy of the first in another.
    frame.tiles({{test::namedPoint("one", 2048, 2048), test::namedPoint("two", 2060, 2048),
                  test::namedPoint("far", 6000, 6000)},
                 {test::namedPoint("other", 2048, 2048)}});
    auto first = frame.place(Placement::createEmpty(), TimePoint(1s));
    const SymbolBucket& bucket = *frame.buckets[0];
    ASSERT_EQ(bucket.instances.size(), 3u);
    for (const SymbolInstance& instance : bucket.instances) {
        // An ID of 0 means that the index has not numbered the symbol, and the lookups below would
        // then find nothing of its own.
        EXPECT_NE(instance.crossTileId, 0u);
    }
    const auto& placements = first->getPlacements();
    // at() throws for a missing entry, so a symbol that was never considered fails the test
    // instead of passing as hidden.
    const auto shown = [&](const SymbolInstance& instance) {
        return placements.at(instance.crossTileId).text;
    };
    EXPECT_TRUE(shown(bucket.instances[0]));
    // The second label lies 12 units beside the first and comes after it, so the space is taken.
    // The label in the other tile has the same coordinates within its tile but another place on
    // the map.
    EXPECT_FALSE(shown(bucket.instances[1]));
    EXPECT_TRUE(shown(bucket.instances[2]));
    EXPECT_TRUE(shown(frame.buckets[1]->instances[0]));

    // New symbols fade in from 0; the opacity list covers every layout vertex.
    const auto opacities = textOpacities(bucket);
    // Hidden labels keep their vertices too. A shorter list would shift the opacities of the
    // labels that follow.
    ASSERT_EQ(opacities.size(), bucket.text.vertices.elements());
    EXPECT_EQ(opacities.front(), 1.0f);
    EXPECT_EQ(opacities.back(), 1.0f);

    // Half a fade later the next placement carries on from half way.
    auto second = frame.place(first, TimePoint(1s) + 150ms);
    // The symbol is found under the same ID in both placements. It started from 0, and 150 ms is
    // half of the fade, which gives 0.5.
    const auto& state = second->getOpacities().at(bucket.instances[0].crossTileId);
    EXPECT_NEAR(state.text.opacity, 0.5f, 1e-6);
    EXPECT_TRUE(state.text.placed);
    EXPECT_EQ(textOpacities(bucket).front(), 127.0f);
}

// Describes a label layout and the features that exercise it, shared by the two tests on rewritten
// vertices.
struct SteadyRewriteCase {
    const char* name;
    Properties layout;
    std::vector<test::StubFeature> features;
};

// Labels whose dynamic vertices placement writes: moved to a variable anchor, and along a line.
std::vector<SteadyRewriteCase> dynamicVertexCases() {
    // The points lie far enough apart for both labels to find room. The line spans most of the
    // tile to carry repeated labels, and its name is given by hand because the text comes from
    // that property.
    return {
        {"variable anchors",
         {{"text-variable-anchor", R"(["top", "bottom", "left"])"}},
         {test::namedPoint("one", 2048, 2048), test::namedPoint("two", 3000, 5000)}},
        {"along a line",
         {{"symbol-placement", R"("line")"}, {"symbol-spacing", "100"}},
         {test::stubFeature(FeatureType::LineString, {{{500, 4096}, {7500, 4096}}}, {{"name", "road"}})}},
    };
}

// Frames that rewrite the opacities and the dynamic vertices without changing them must not mark
// them changed: each mark uploads them again and rebuilds the attribute bindings of their drawables.
TEST(RenderSymbolLayerPlacement, SteadyFramesLeaveTheRewrittenVerticesUnchanged) {
    for (const auto& testCase : dynamicVertexCases()) {
        SCOPED_TRACE(testCase.name);
        SymbolFrame frame(testCase.layout);
        frame.tiles({testCase.features});
        auto placement = frame.place(Placement::createEmpty(), TimePoint(1s));
        const SymbolBucket& bucket = *frame.buckets[0];
        const auto& dynamic = bucket.text.dynamicVertices;
        const auto& opacities = bucket.text.opacityVertices;
        // With nothing written, the checks for unchanged times would pass without proving
        // anything.
        ASSERT_FALSE(dynamic.empty());
        ASSERT_FALSE(opacities.empty());
        // A copy, because dynamic refers to the live list that later updates overwrite.
        const auto dynamicBefore = dynamic.vector();
        const double dynamicTime = dynamic.getModifiedTime();
        const double opacityTime = opacities.getModifiedTime();

        // Lets the clock move on, so that a fresh mark would get a time different from the
        // recorded one.
        std::this_thread::sleep_for(2ms);
        // Passing true forces the rewrite, with the same view and placement, so the same values
        // are produced and the times must stand still.
        placement->updateLayerOpacities(*frame.layer, frame.state, true);
        EXPECT_EQ(dynamic.getModifiedTime(), dynamicTime);
        EXPECT_EQ(opacities.getModifiedTime(), opacityTime);
        EXPECT_FALSE(dynamic.isDirty());

        // Once the view moves, the rewrite is a change again.
        frame.state.setLatLngZoom(LatLng(20, 30), 1.5);
        // The label positions depend on the tile matrices as well as on the view, so both have to
        // move together.
        frame.source.setMatrices(frame.state);
        std::this_thread::sleep_for(2ms);
        // Passing false leaves the opacities alone. The dynamic vertices must still follow the
        // moved view, which is why just their time goes up.
        placement->updateLayerOpacities(*frame.layer, frame.state, false);
        // Equal sizes are required before the comparison below, which reads as many bytes from
        // both lists.
        ASSERT_EQ(dynamic.elements(), dynamicBefore.size());
        EXPECT_NE(std::memcmp(dynamic.vector().data(), dynamicBefore.data(),
                              dynamicBefore.size() * sizeof(SymbolDynamicVertex)),
                  0);
        EXPECT_GT(dynamic.getModifiedTime(), dynamicTime);
        EXPECT_EQ(opacities.getModifiedTime(), opacityTime);
    }
}

// A frame with the view and the placement of the last one leaves the dynamic vertices as they
// are; opacities written again or another placement write them anew.
TEST(RenderSymbolLayerPlacement, DynamicVerticesAreWrittenAgainOnlyWhenWhatTheyFollowChanged) {
    for (const auto& testCase : dynamicVertexCases()) {
        SCOPED_TRACE(testCase.name);
        SymbolFrame frame(testCase.layout);
        frame.tiles({testCase.features});
        auto placement = frame.place(Placement::createEmpty(), TimePoint(1s));
        // Not const, as the test overwrites the vertices itself.
        auto& dynamic = frame.buckets[0]->text.dynamicVertices;
        const std::vector<SymbolDynamicVertex> written = dynamic.vector();
        ASSERT_FALSE(written.empty());
        // Stands in for vertices left from an earlier write.
        const auto scribble = [&] {
            // Replaces every vertex by the same made-up value and keeps the count, so the list
            // stays valid for the bucket while its contents are recognisably not those of
            // placement.
            dynamic.beginRewrite();
            for (std::size_t i = 0; i < written.size(); ++i) {
                dynamic.emplace_back(SymbolDynamicVertex{{1, 2, 3}});
            }
            dynamic.finishRewrite();
        };
        const auto asWritten = [&] {
            // The size is compared first, so that memcmp does not read past the shorter list.
            return dynamic.elements() == written.size() &&
                   std::memcmp(dynamic.vector().data(), written.data(),
                               written.size() * sizeof(SymbolDynamicVertex)) == 0;
        };

        scribble();
        // View and placement are those of the last write and no opacities are asked for, so the
        // update has no reason to write and the made-up values survive.
        placement->updateLayerOpacities(*frame.layer, frame.state, false);
        EXPECT_FALSE(asWritten());
        // Writing the opacities brings the dynamic vertices along, and they must come out byte for
        // byte as at first.
        placement->updateLayerOpacities(*frame.layer, frame.state, true);
        EXPECT_TRUE(asWritten());

        // Spoils the vertices again, since otherwise the values restored just above would satisfy
        // the last check without a new write.
        scribble();
        auto next = Placement::create(frameAt(frame.state, TimePoint(2s)), placement);
        // The steps are spelled out because place() passes true to the opacity update. Here the
        // new placement alone has to cause the write, and the symbols still have their IDs from
        // the first round.
        next->placeAllLayers({frame.layer.get()});
        next->updateLayerOpacities(*frame.layer, frame.state, false);
        EXPECT_TRUE(asWritten());
    }
}

// A bucket found broken leaves placement: one whose buffers lost vertices at the next frame, one
// with an instance written over once placement and the opacity update have read it again.
TEST(RenderSymbolLayerPlacement, ABrokenBucketIsLeftOutOfPlacement) {
    const struct {
        const char* name;
        std::function<void(SymbolBucket&)> breakBucket;
        // Set where the damage is noticed while symbols are read, which needs another round of
        // placement. Missing vertices are found by prepare itself.
        bool placeAgain;
        const char* logged;
    } cases[] = {
        {"dynamic vertices fewer than the layout vertices",
         [](SymbolBucket& bucket) { bucket.text.dynamicVertices.resize(0); }, false, nullptr},
        {"a guard written over", [](SymbolBucket& bucket) { bucket.instances[0].guard7 = 3; }, true,
         "SymbolInstance corrupted at 7 with value 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up before the frame, so that lines logged during any of its steps are caught.
        test::LogLines log;
        SymbolFrame frame;
        frame.tiles({{test::namedPoint("one", 2048, 2048)}, {test::namedPoint("two", 2048, 2048)}});
        auto placement = frame.place(Placement::createEmpty(), TimePoint(1s));
        // Both buckets take part at first, so a missing one later is the effect of the damage.
        ASSERT_EQ(frame.layer->getPlacementData().size(), 2u);
        c.breakBucket(*frame.buckets[0]);
        if (c.placeAgain) {
            placement = frame.place(placement, TimePoint(2s));
        }
        // The list is built again here, which is when a bucket already known to be broken is
        // dropped.
        frame.prepare();
        std::vector<const SymbolBucket*> placed;
        for (const BucketPlacementData& item : frame.layer->getPlacementData()) {
            placed.push_back(&item.bucket.get());
        }
        // The sound bucket must stay: damage in one tile does not take the labels of the others.
        EXPECT_EQ(placed, std::vector<const SymbolBucket*>{frame.buckets[1].get()});
        // A null text means that the case makes no demand on the log.
        if (c.logged) {
            EXPECT_TRUE(log.waitFor(c.logged));
        }
    }
}

} // namespace
