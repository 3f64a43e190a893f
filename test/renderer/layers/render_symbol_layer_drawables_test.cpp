/*
 * Checks which drawables a symbol layer builds from hand-filled buckets, in what order they draw,
 * and how they are kept, replaced or skipped from frame to frame. A test makes a layer from JSON
 * properties, fills buckets with quads, lists them as tiles of a fake source and runs frames, then
 * reads the layer groups, the statistics and the recorded shader requests. The fixture holds one
 * style, layer and source at a time. Filling a bucket evaluates the layer, so the layer comes
 * before the buckets, and the tiles before the frame. No symbols are placed: the quads go straight
 * to the drawables.
 */
#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"
#include "style/model/layers/layer_test_util.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/atlas_textures.hpp>
#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/layers/render_symbol_layer.hpp>
#include <vlr/renderer/layers/symbol_drawable_data.hpp>
#include <vlr/renderer/layers/symbol_layer_tweaker.hpp>
#include <vlr/shaders/symbol_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/transition_parameters.hpp>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

using JSON = std::map<std::string, std::string>;

// Neighbours in one row of zoom 10. They differ in x alone, so the ordering tests can tell them
// apart by canonical.x.
const OverscaledTileID leftTile(10, 0, 10, 511, 512);
const OverscaledTileID rightTile(10, 0, 10, 512, 512);

// One quad per segment, each segment with its own sort key.
void addQuads(SymbolBuffer& buffer, const std::vector<float>& sortKeys) {
    for (const float key : sortKeys) {
        // The vertex count before the quad becomes the segment's vertex offset, so the triangle
        // indices 0 to 3 start over for each quad. With keys {1, 3} the second segment starts at
        // vertex 4 and, with 12 indices written by then, at index 12 - 6 = 6.
        const auto first = static_cast<std::uint16_t>(buffer.vertices.elements());
        for (int corner = 0; corner < 4; ++corner) {
            // The layout, dynamic and opacity lists must grow together, one entry per corner,
            // because a drawable binds them side by side as attributes of the same vertices.
            buffer.vertices.emplace_back(
                SymbolLayoutVertex{{100, 100, 0, 0}, {0, 0, 2 * 16 * 128 + 1, 0}, {}});
            buffer.dynamicVertices.emplace_back(SymbolDynamicVertex{{100, 100, 0}});
            buffer.opacityVertices.emplace_back(SymbolOpacityVertex{255});
        }
        buffer.triangles.emplace_back(0, 1, 2);
        buffer.triangles.emplace_back(1, 2, 3);
        buffer.segments.push_back(Segment{first, buffer.triangles.elements() - 6, 4, 6, key, {}});
    }
}

// Records the groups that the layer's change requests add.
struct Registry final : LayerGroupRegistry {
    bool addLayerGroup(std::shared_ptr<LayerGroupBase> group) override {
        // The bare address serves for comparison only. It does not keep the group alive, so the
        // layer that owns the group must still exist when the list is read.
        added.push_back(group.get());
        return true;
    }
    bool removeLayerGroup(const std::shared_ptr<LayerGroupBase>&) override { return true; }
    void updateLayerIndex(std::shared_ptr<LayerGroupBase>, std::int32_t) override {}
    bool addRenderTarget(std::shared_ptr<RenderTarget>) override { return true; }
    bool removeRenderTarget(const std::shared_ptr<RenderTarget>&) override { return true; }
    std::vector<const LayerGroupBase*> added;
};

// Each number stands for one quad with that sort key: {{2}, {}, {1, 3}} is one icon quad, no SDF
// icon and two text quads. The tests fill the fields by position, so their order here is part of
// how the tests read.
struct BucketContents {
    std::vector<float> icon;
    std::vector<float> sdfIcon;
    std::vector<float> text;
    bool iconBoxes = false;
    bool textCircles = false;
    // Made for another layer only: no binders for the layer drawn.
    bool foreign = false;
};

class SymbolLayerTest : public ::testing::Test {
protected:
    SymbolLayerTest() {
        // The recording groups are kept by name so that a test can look up what the layer asked of
        // a shader family after a frame.
        for (const char* name : {"SymbolIconShader", "SymbolSDFShader", "SymbolTextAndIconShader",
                                 "CollisionBoxShader", "CollisionCircleShader"}) {
            groups[name] = frame.registerGroup(name);
        }
        glyphs = frame.context().createTexture2D();
        glyphs->setSize({64, 64});
        icons = frame.context().createTexture2D();
        icons->setSize({32, 32});
        atlas = std::make_shared<AtlasTextures>(AtlasTextures{glyphs, icons});
    }

    // A second call in one test replaces style and layer, so statistics and layer groups start
    // afresh, while the source, the textures and the change requests carry over.
    void makeLayer(const JSON& properties) {
        style = std::make_shared<style::SymbolLayer>("labels", "source");
        for (const auto& [name, value] : properties) {
            EXPECT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        }
        // Taken after the properties are set. A later setJSON on the style needs baseImpl handed
        // to the layer again before the layer can follow it.
        layer = std::make_unique<RenderSymbolLayer>(
            std::static_pointer_cast<const style::SymbolLayerImpl>(style->baseImpl));
        layer->transition(TransitionParameters{});
    }

    std::shared_ptr<SymbolBucket> bucket(const BucketContents& contents) {
        const auto& impl = static_cast<const style::SymbolLayerImpl&>(*style->baseImpl);
        auto layout = std::make_shared<const style::SymbolLayoutEvaluated>(
            style::SymbolLayoutProperties::evaluate(impl.layout, 10));
        // The layer map below stores the evaluated properties, so they have to be brought up to
        // date first, at the same zoom 10 as the layout above.
        layer->evaluate(EvaluationParameters(10));
        // The bucket makes its paint binders for the layers named here. Under the name "other" it
        // ends up with none for "labels", which is the situation a foreign bucket is meant to
        // produce.
        const SymbolBucket::LayerMap layers{
            {contents.foreign ? std::string("other") : style->getID(), layer->getEvaluatedProperties()}};
        // The instance and sort key span lists stay empty, as the tests draw buffers filled by
        // addQuads and take the sort keys from their segments.
        auto result = std::make_shared<SymbolBucket>(
            layout, layers, impl.layout.get<style::TextSize>(), impl.layout.get<style::IconSize>(), false,
            false, style->getID(), 10.0f, 1.0f, std::vector<SymbolInstance>{}, std::vector<SortKeySpan>{},
            false, std::vector<style::TextWritingModeType>{}, false);
        addQuads(result->icon, contents.icon);
        addQuads(result->sdfIcon, contents.sdfIcon);
        addQuads(result->text, contents.text);
        // Every quad is a feature whose data-driven paint values fill the binders.
        if (!contents.foreign) {
            // Guarded by the check on foreign, since such a bucket has no entry under the style's
            // ID for at() to find.
            auto& binders = result->layerPaintBinders.at(style->getID());
            // The property "o" feeds data-driven opacities. "rank" is 1 in every bucket, so it
            // cannot explain an order between tiles: that comes from the keys given to addQuads.
            const auto feature =
                test::stubFeature(FeatureType::Point, {{{100, 100}}}, {{"o", 0.5}, {"rank", 1.0}});
            // Has to follow addQuads, because the vertex count tells the binder how far to fill
            // its vector: two text quads make 8 vertices, and each needs its paint value.
            binders.icon.populateVertexVectors(feature, result->icon.vertices.elements(), 0, {}, nullptr,
                                               rightTile.canonical);
            binders.text.populateVertexVectors(feature, result->text.vertices.elements(), 0, {}, nullptr,
                                               rightTile.canonical);
        }
        // Writes the same small content into either kind of buffer, enough for one collision
        // drawable. With iconBoxes and textCircles both set the collision group therefore holds 2.
        const auto addCollision = [](CollisionDebugBuffer& buffer) {
            for (int corner = 0; corner < 4; ++corner) {
                buffer.vertices.emplace_back(CollisionBoxVertex{{100, 100}, {100, 100}, {0, 0}});
                buffer.dynamicVertices.emplace_back(CollisionBoxDynamicVertex{{1, 0}, {0, 0}});
            }
            buffer.lines.emplace_back(0, 1);
            buffer.triangles.emplace_back(0, 1, 2);
            buffer.segments.push_back(Segment{0, 0, 4, 2, 0, {}});
        };
        if (contents.iconBoxes) {
            // The pair (false, false) selects the buffer drawn as icon/box, and (true, true) below
            // the one drawn as text/circle.
            addCollision(result->collisionBuffer(false, false));
        }
        if (contents.textCircles) {
            addCollision(result->collisionBuffer(true, true));
        }
        return result;
    }

    void setTiles(const std::vector<std::pair<OverscaledTileID, std::shared_ptr<SymbolBucket>>>& tiles,
                  bool withAtlas = true) {
        std::vector<OverscaledTileID> ids;
        for (const auto& tile : tiles) {
            ids.push_back(tile.first);
        }
        // The tiles must be listed before their render data is set, since the data is attached by
        // index. Index i means the same tile in both lists.
        source.setTiles(ids);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            // The render data takes the properties as evaluated at this moment. After a style
            // change the layer has to be evaluated before setTiles, or the tiles carry the old
            // values.
            source.setRenderData(i, std::make_unique<test::BucketRenderData>(
                                        style->getID(),
                                        LayerRenderData{tiles[i].second, layer->getEvaluatedProperties()},
                                        withAtlas ? atlas : nullptr));
        }
    }

    // Goes through a frame in the order the layer depends on: evaluated properties first, then the
    // tiles collected from the source, then the drawables built from them, and last the uniforms
    // the tweakers write for those drawables.
    void runFrame() {
        EvaluationParameters evaluation(10);
        // Makes evaluate read the whole style again instead of just what follows the zoom.
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        // The group may be missing when the layer has had nothing to draw, so it is checked before
        // its tweakers run.
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
    }

    // Dereferences without a check, so the caller must know that the layer has a group, as
    // drawables() does.
    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    // In draw order.
    std::vector<gfx::Drawable*> drawables() {
        std::vector<gfx::Drawable*> result;
        if (layer->getLayerGroup()) {
            // The pointers belong to the group and are good until a later frame removes or
            // rebuilds the drawable. A test comparing frames has to copy out the IDs.
            group().visitDrawables([&](const gfx::Drawable& drawable) {
                result.push_back(const_cast<gfx::Drawable*>(&drawable));
            });
        }
        return result;
    }

    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (auto* drawable : drawables()) {
            result.push_back(drawable->getName());
        }
        return result;
    }

    std::size_t collisionCount() {
        // A layer that never made a collision group counts as 0, the same as one whose group is
        // empty.
        return layer->getCollisionLayerGroup() ? layer->getCollisionLayerGroup()->getDrawableCount() : 0;
    }

    // Declared first and so destroyed last, after the textures and the layer that were made with
    // its context.
    test::LayerTestFrame frame{10};
    std::map<std::string, std::shared_ptr<test::RecordingShaderGroup>> groups;
    std::shared_ptr<gfx::Texture2D> glyphs;
    std::shared_ptr<gfx::Texture2D> icons;
    std::shared_ptr<AtlasTextures> atlas;
    test::FakeRenderSource source;
    std::shared_ptr<style::SymbolLayer> style;
    std::unique_ptr<RenderSymbolLayer> layer;
    // runFrame passes this on without emptying it. A test that wants the requests of one frame has
    // to clear it before that frame.
    UniqueChangeRequestVec changes;
};

} // namespace

// Every case starts from one quad in each of the three buffers. In the last one the invisible icon
// colour and opacity take away the SDF icon's fill but leave the plain icon, so the remaining fill
// is the text's.
TEST_F(SymbolLayerTest, EachBufferGetsItsDrawablesByWhatShows) {
    struct Case {
        JSON properties;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // Icons first, then SDF icons, then text; a halo only where its colour and width show.
        {{}, {"labels/icon", "labels/fill", "labels/fill"}},
        {{{"text-halo-color", R"("white")"}, {"text-halo-width", "2"}},
         {"labels/icon", "labels/fill", "labels/halo", "labels/fill"}},
        {{{"text-halo-color", R"("white")"}, {"text-halo-width", "0"}},
         {"labels/icon", "labels/fill", "labels/fill"}},
        {{{"text-color", "\"rgba(0, 0, 0, 0)\""},
          {"text-halo-color", R"("white")"},
          {"text-halo-width", "1"}},
         {"labels/icon", "labels/fill", "labels/halo"}},
        // Plain icons whatever their colour and opacity, as long as the layer draws.
        {{{"icon-color", "\"rgba(0, 0, 0, 0)\""}, {"icon-opacity", "0"}}, {"labels/icon", "labels/fill"}},
    };
    for (const Case& c : cases) {
        makeLayer(c.properties);
        setTiles({{rightTile, bucket({{0}, {0}, {0}})}});
        runFrame();
        EXPECT_EQ(names(), c.names) << ::testing::PrintToString(c.properties);
        for (auto* drawable : drawables()) {
            // The cast gives null for data of another type, and the assertion then ends the test
            // before isHalo is read.
            const auto* data = dynamic_cast<const SymbolDrawableData*>(drawable->getData().get());
            ASSERT_TRUE(data);
            EXPECT_EQ(data->isHalo, drawable->getName() == "labels/halo");
            EXPECT_EQ(drawable->getTileID(), rightTile);
            EXPECT_EQ(drawable->getRenderPass(), RenderPass::Translucent);
            // Slots 0, 1 and 2 read one interleaved layout vertex, at bytes 0, 8 and 16.
            // Reordering or resizing its members moves these offsets.
            EXPECT_EQ(drawable->getVertexAttributes()->get(1)->getSharedOffset(), 8u);
            EXPECT_EQ(drawable->getVertexAttributes()->get(2)->getSharedOffset(), 16u);
            EXPECT_TRUE(drawable->getVertexAttributes()->get(3)) << "the dynamic vertices";
            EXPECT_TRUE(drawable->getVertexAttributes()->get(4)) << "the fade opacities";
            // The drawables share a single tweaker, so comparing each with the first is enough.
            EXPECT_EQ(drawable->getLayerTweaker().get(), drawables().front()->getLayerTweaker().get());
            // The tweaker wrote its blocks: 256 and 16 bytes.
            EXPECT_EQ(test::slotBytes(drawable->getUniformBuffers(), 1).size(), 256u);
            EXPECT_EQ(test::slotBytes(drawable->getUniformBuffers(), 2).size(), 16u);
        }
    }
}

TEST_F(SymbolLayerTest, ConstantPaintGoesAsUniformsAndDataDrivenAsAttributes) {
    makeLayer({{"text-opacity", R"(["get", "o"])"}});
    setTiles({{rightTile, bucket({{}, {}, {0}})}});
    runFrame();
    ASSERT_EQ(names(), (std::vector<std::string>{"labels/fill"}));
    // Without icons or a visible halo the frame makes a single drawable, so the last recorded
    // request is the one for the text fill.
    const auto& uniforms = groups["SymbolSDFShader"]->lastUniforms;
    EXPECT_EQ(uniforms.indices.count(5), 0u) << "a data-driven opacity has its attribute";
    // The other paint values are constant and must be listed exactly once. One that is neither
    // listed nor bound as an attribute would leave the shader without a value.
    for (std::uint64_t slot : {6u, 7u, 8u, 9u}) {
        EXPECT_EQ(uniforms.indices.count(slot), 1u) << slot;
    }
    EXPECT_EQ(uniforms.names.count("fill_color"), 1u);
    EXPECT_EQ(uniforms.names.count("opacity"), 0u);
}

TEST_F(SymbolLayerTest, DrawablesAreKeptAcrossFramesAndRebuiltForANewBucket) {
    makeLayer({});
    auto first = bucket({{}, {}, {0}});
    setTiles({{rightTile, first}});
    runFrame();
    const auto before = drawables();
    ASSERT_EQ(before.size(), 1u);
    // Copied now because the pointer in before may no longer be valid after the next frame. A new
    // drawable could also get the old address, which an ID comparison does not mistake for the
    // same one.
    const auto id = before[0]->getID();
    const auto added = layer->getStatistics().drawablesAdded;

    // Placement adds vertices between frames: the kept drawable counts them again.
    addQuads(first->text, {0});
    source.relist();
    runFrame();
    ASSERT_EQ(drawables().size(), 1u);
    EXPECT_EQ(drawables()[0]->getID(), id);
    EXPECT_EQ(layer->getStatistics().drawablesAdded, added);

    // The same tile with equal contents but another bucket object: the identity of the bucket
    // decides about rebuilding, not what it holds.
    setTiles({{rightTile, bucket({{}, {}, {0}})}});
    runFrame();
    ASSERT_EQ(drawables().size(), 1u);
    EXPECT_NE(drawables()[0]->getID(), id) << "a new bucket, new drawables";
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, 1u);
}

// Kept drawables are bound to their buffers again every frame; binding what they already read
// must keep their attributes, which the backend would otherwise take for changed ones.
TEST_F(SymbolLayerTest, KeptDrawablesKeepTheirAttributesBoundToTheBuffers) {
    makeLayer(
        {{"text-opacity", R"(["get", "o"])"}, {"text-halo-color", R"("white")"}, {"text-halo-width", "1"}});
    const auto drawn = bucket({{}, {}, {0}});
    setTiles({{rightTile, drawn}});
    runFrame();
    ASSERT_EQ(names(), (std::vector<std::string>{"labels/halo", "labels/fill"}));
    // Collects addresses, so equality means the very same attribute objects. Slots 0 to 2 read the
    // layout vertices, 3 the dynamic ones, 4 the fade opacities and 5 the data-driven opacity.
    const auto attributesOf = [](const gfx::Drawable& drawable) {
        std::vector<const gfx::VertexAttribute*> held;
        for (std::size_t slot = 0; slot < 6; ++slot) {
            held.push_back(drawable.getVertexAttributes()->get(slot).get());
        }
        return held;
    };
    const auto before = attributesOf(*drawables()[0]);
    ASSERT_TRUE(before[5]) << "the data-driven opacity";

    source.relist();
    runFrame();
    ASSERT_EQ(drawables().size(), 2u);
    for (auto* drawable : drawables()) {
        // before was read from the halo, so this also shows that halo and fill, built from one
        // text buffer, hold the same attributes.
        EXPECT_EQ(attributesOf(*drawable), before) << drawable->getName();
        const auto& attributes = *drawable->getVertexAttributes();
        for (std::size_t slot : {0u, 1u, 2u}) {
            EXPECT_EQ(attributes.get(slot)->getSharedRawData(), drawn->text.sharedVertices) << slot;
        }
        EXPECT_EQ(attributes.get(3)->getSharedRawData(), drawn->text.sharedDynamicVertices);
        EXPECT_EQ(attributes.get(4)->getSharedRawData(), drawn->text.sharedOpacityVertices);
        EXPECT_EQ(attributes.get(5)->getSharedRawData(),
                  drawn->layerPaintBinders.at("labels").text[SymbolBucket::Opacity].getSharedVertexVector());
    }
}

TEST_F(SymbolLayerTest, OpacityZeroRemovesEveryDrawable) {
    makeLayer({});
    const auto drawn = bucket({{0}, {0}, {0}, true, true});
    setTiles({{rightTile, drawn}});
    runFrame();
    EXPECT_EQ(drawables().size(), 3u);
    EXPECT_EQ(collisionCount(), 2u);
    ASSERT_EQ(setJSON(*style, "icon-opacity", "0"), std::nullopt);
    ASSERT_EQ(setJSON(*style, "text-opacity", "0"), std::nullopt);
    // setJSON alone does not reach the render layer; it has to be given the style's current impl.
    layer->baseImpl = style->baseImpl;
    // A duration of zero lets the new opacities hold at once. With a fade they would still be
    // above 0 in the next frame and the drawables would stay.
    layer->transition(TransitionParameters{TimePoint{}, style::TransitionOptions(Duration::zero())});
    // The tile's bucket is drawn with the layer's new properties.
    layer->evaluate(EvaluationParameters(10));
    setTiles({{rightTile, drawn}});
    runFrame();
    EXPECT_EQ(layer->getRenderPasses(), 0);
    EXPECT_TRUE(drawables().empty());
    EXPECT_EQ(collisionCount(), 0u);
}

TEST_F(SymbolLayerTest, SortKeysOrderTheDrawablesAcrossTiles) {
    makeLayer({{"symbol-sort-key", R"(["get", "rank"])"}});
    // Left: text of key 1 and 3, icons of key 2. Right: text of key 2, icons of key 1.
    setTiles({{leftTile, bucket({{2}, {}, {1, 3}})}, {rightTile, bucket({{1}, {}, {2}})}});
    runFrame();
    std::vector<std::string> order;
    for (auto* drawable : drawables()) {
        // Name and column together identify a drawable here, as two tiles yield drawables of the
        // same name.
        order.push_back(drawable->getName() + "@" + std::to_string(drawable->getTileID()->canonical.x));
    }
    // Key 1: the icon before the text; key 2: left's icon before right's text; key 3.
    EXPECT_EQ(order, (std::vector<std::string>{"labels/icon@512", "labels/fill@511", "labels/icon@511",
                                               "labels/fill@512", "labels/fill@511"}));

    // Without a sort key the buffers of a tile count 1, 2, 3: right's text (key 2) follows
    // left's icons (key 1) and precedes left's text (key 2, ordered by tile).
    makeLayer({});
    // The segments' own keys are all 0 now and play no part. The two icons tie and fall back on
    // the tile order, 511 before 512.
    setTiles({{leftTile, bucket({{0}, {}, {0}})}, {rightTile, bucket({{0}, {}, {0}})}});
    runFrame();
    order.clear();
    for (auto* drawable : drawables()) {
        order.push_back(drawable->getName() + "@" + std::to_string(drawable->getTileID()->canonical.x));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"labels/icon@511", "labels/icon@512", "labels/fill@511",
                                               "labels/fill@512"}));
}

TEST_F(SymbolLayerTest, TheOrderHoldsForDrawablesKeptFromEarlierFrames) {
    makeLayer({{"symbol-sort-key", R"(["get", "rank"])"}});
    setTiles({{rightTile, bucket({{}, {}, {5}})}});
    runFrame();
    // A tile joins with a lower key: its drawable is new, the kept one still comes after it.
    auto kept = source.getRenderTiles();
    // The right tile gets back the bucket it already had, read from its render data, so its
    // drawable is kept. A fresh bucket would have it rebuilt, and the order of kept drawables
    // would go untested.
    setTiles({{leftTile, bucket({{}, {}, {1}})},
              {rightTile, std::static_pointer_cast<SymbolBucket>(
                              (*kept)[0].renderData->getLayerRenderData(*style->baseImpl)->bucket)}});
    runFrame();
    std::vector<std::uint32_t> xs;
    for (auto* drawable : drawables()) {
        xs.push_back(drawable->getTileID()->canonical.x);
    }
    // By age the drawables would come as 512, 511; key 1 before key 5 turns them round.
    EXPECT_EQ(xs, (std::vector<std::uint32_t>{511, 512}));
}

TEST_F(SymbolLayerTest, CollisionDrawablesAreMadeAgainEveryFrame) {
    makeLayer({});
    layer->setRenderable(false, changes);
    setTiles({{rightTile, bucket({{0}, {}, {0}, true, true})}});
    // Drops whatever setRenderable asked for, so the registry below sees requests from the frame
    // alone.
    changes.clear();
    runFrame();
    ASSERT_TRUE(layer->getCollisionLayerGroup());
    EXPECT_EQ(collisionCount(), 2u);
    std::vector<std::string> collisionNames;
    layer->getCollisionLayerGroup()->visitDrawables(
        [&](const gfx::Drawable& drawable) { collisionNames.push_back(drawable.getName()); });
    EXPECT_EQ(collisionNames,
              (std::vector<std::string>{"labels-collision/icon/box", "labels-collision/text/circle"}));
    // Running the requests shows which groups they add: the collision group, and not the main one,
    // which waits until the layer is renderable.
    Registry registry;
    for (const auto& change : changes) {
        change->execute(registry);
    }
    EXPECT_EQ(registry.added, (std::vector<const LayerGroupBase*>{layer->getCollisionLayerGroup().get()}))
        << "even while the layer is not renderable";

    std::vector<util::UniqueIdentity> firstIDs;
    layer->getCollisionLayerGroup()->visitDrawables(
        [&](const gfx::Drawable& drawable) { firstIDs.push_back(drawable.getID()); });
    // The counter runs on through the layer's life, so the second frame is measured against its
    // value after the first.
    const auto removed = layer->getStatistics().drawablesRemoved;
    source.relist();
    runFrame();
    std::vector<util::UniqueIdentity> secondIDs;
    layer->getCollisionLayerGroup()->visitDrawables(
        [&](const gfx::Drawable& drawable) { secondIDs.push_back(drawable.getID()); });
    ASSERT_EQ(secondIDs.size(), 2u);
    EXPECT_NE(secondIDs, firstIDs);
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, removed) << "replacing them is not counted";
}

TEST_F(SymbolLayerTest, TilesWithoutAtlasOrBindersGetNoDrawables) {
    makeLayer({});
    // Without an atlas the whole tile is passed over, including its collision boxes, which have no
    // texture of their own to wait for.
    setTiles({{rightTile, bucket({{0}, {}, {0}, true})}}, false);
    runFrame();
    EXPECT_TRUE(drawables().empty());
    EXPECT_EQ(collisionCount(), 0u);

    test::LogLines log;
    setTiles({{leftTile, bucket({{}, {}, {0}, false, false, true})}, {rightTile, bucket({{}, {}, {0}})}});
    runFrame();
    // The second frame meets the same foreign bucket again and must not log it once more.
    runFrame();
    ASSERT_EQ(drawables().size(), 1u) << "the frame goes on";
    EXPECT_EQ(drawables()[0]->getTileID(), rightTile);
    EXPECT_EQ(log.with("has no binders for it").size(), 1u) << "one line for the bucket";
}

TEST_F(SymbolLayerTest, AMissingShaderGroupSkipsItsDrawablesSilently) {
    // The constructor has registered a group under this name, so it is replaced by null before the
    // layer draws. The text uses another family and is not affected.
    frame.shaders().replaceShader(nullptr, "SymbolIconShader");
    makeLayer({});
    setTiles({{rightTile, bucket({{0}, {}, {0}})}});
    runFrame();
    EXPECT_EQ(names(), (std::vector<std::string>{"labels/fill"}));
}

namespace {

// A family whose variants fail to compile, as the GL backend's throw after telling its observer.
class FailingShaderGroup final : public gfx::ShaderGroup {
public:
    std::shared_ptr<gfx::Shader> getOrCreateShader(gfx::Context&, const gfx::PropertiesAsUniforms&,
                                                   std::string_view) override {
        // Counted before the throw, so that failed requests are included.
        ++asked;
        throw std::runtime_error("shader failed to compile");
    }
    int asked = 0;
};

} // namespace

TEST_F(SymbolLayerTest, AShaderThatDoesNotCompileIsTriedOnceAndTheFrameGoesOn) {
    const auto failing = std::make_shared<FailingShaderGroup>();
    ASSERT_TRUE(frame.shaders().replaceShader(failing, "SymbolSDFShader"));
    makeLayer({{"text-halo-color", R"("white")"}, {"text-halo-width", "2"}});
    setTiles({{rightTile, bucket({{0}, {}, {0}})}});
    runFrame();
    EXPECT_EQ(names(), (std::vector<std::string>{"labels/icon"}));
    // A new bucket builds the tile again; the failed variant is not compiled again.
    setTiles({{rightTile, bucket({{0}, {}, {0}})}});
    runFrame();
    EXPECT_EQ(names(), (std::vector<std::string>{"labels/icon"}));
    // Two frames with a halo and a fill each would make four requests if failures were not
    // remembered per variant.
    EXPECT_EQ(failing->asked, 1) << "the halo's and the fill's variant is one, asked once";
}
