/*
 * Drives a render layer that leaves its drawing to a host object, and checks what the host is
 * told, in what order, and what becomes of the drawables it adds. RecordingHost writes its calls
 * into a journal owned by the test and reports what it saw through plain fields, while Frame
 * evaluates the layer, updates it and collects the change requests. The journal has to outlive
 * hosts and layers, because the teardown call is written while a layer is being destroyed.
 */
#include "layer_test_frame.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/layers/custom_drawable_layer_interface.hpp>
#include <vlr/renderer/layers/render_custom_drawable_layer.hpp>
#include <vlr/shaders/custom_drawable_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/custom_drawable_layer.hpp>
#include <vlr/util/immutable.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Records its calls in one shared journal; on update it adds a triangle to its tile when asked.
class RecordingHost final : public style::CustomDrawableLayerHost {
public:
    RecordingHost(std::string name_, std::vector<std::string>& journal_)
        : name(std::move(name_))
        , journal(journal_) {}

    void initialize() override { journal.push_back(name + " initialize"); }
    // The call is logged before anything can fail, so an update that throws still shows in the
    // journal. Drawables are counted before this update changes anything, and once more after a
    // removal.
    void update(CustomDrawableLayerInterface& drawing) override {
        journal.push_back(name + " update");
        groupAtUpdate = drawing.drawableCount();
        if (throws) {
            throw std::runtime_error("host update failed");
        }
        if (remove) {
            // The first id is not the host's own tile, so with one drawable present the sum is 0 +
            // 1 = 1, whichever call runs first.
            removed = drawing.removeTile(OverscaledTileID(1, 0, 0)) + drawing.removeTile(tile);
            groupAtUpdate = drawing.drawableCount();
        }
        if (add) {
            // Tile and colour are set before the triangle goes in, and the drawable is later
            // checked for both.
            drawing.setTileID(tile);
            drawing.drawOptions().color = Color(0.5f, 0, 0, 0.5f);
            added = drawing.addTriangles(
                {{{0, 0, 0}, {0, 0}}, {{8192, 0, 0}, {1, 0}}, {{0, 8192, 0}, {0, 1}}}, {0, 1, 2});
        }
    }
    void deinitialize() override { journal.push_back(name + " deinitialize"); }

    std::string name;
    std::vector<std::string>& journal;
    bool add = false;
    bool remove = false;
    std::size_t removed = 0;
    bool throws = false;
    bool added = false;
    std::size_t groupAtUpdate = 0;
    OverscaledTileID tile{1, 1, 0};
};

// Goes through the layer manager, so the kind of render layer follows from the type of the style
// data. The host may be null.
std::unique_ptr<RenderLayer> renderLayerFor(std::shared_ptr<style::CustomDrawableLayerHost> host) {
    return LayerManager::get().createRenderLayer(
        makeImmutable<style::CustomDrawableLayerImpl>("drawn", std::move(host)));
}

struct Frame {
    test::LayerTestFrame frame{1};
    // Grows over the frames and is not emptied here, so an unchanged size after another update
    // means that nothing new was queued.
    UniqueChangeRequestVec changes;

    void update(RenderLayer& layer) {
        layer.evaluate(EvaluationParameters(1.0f));
        layer.update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
    }
};

} // namespace

// The first host adds a triangle in both of its updates: it sees 0 drawables, then 1, and leaves 2
// behind. Both are gone before the second host counts, hence 0 seen and 2 removed.
TEST(RenderCustomDrawableLayer, HostCallsAcrossItsLifeAndAReplacedHost) {
    std::vector<std::string> journal;
    auto first = std::make_shared<RecordingHost>("first", journal);
    first->add = true;
    auto second = std::make_shared<RecordingHost>("second", journal);
    Frame frame;
    frame.frame.registerGroup("CustomGeometryShader");
    {
        // The inner scope destroys the layer, so the second host's teardown is already in the
        // journal when the whole of it is compared.
        auto layer = renderLayerFor(first);
        ASSERT_TRUE(layer);
        EXPECT_EQ(journal, (std::vector<std::string>{"first initialize"}));
        frame.update(*layer);
        frame.update(*layer);
        EXPECT_EQ(layer->getRenderPasses(), static_cast<std::uint8_t>(RenderPass::Translucent));
        ASSERT_TRUE(first->added);
        EXPECT_EQ(first->groupAtUpdate, 1u) << "its drawable from the update before";
        // The layer keeps its id and gets another host. The next frame must tear the old host down
        // before it sets the new one up.
        layer->baseImpl = makeImmutable<style::CustomDrawableLayerImpl>("drawn", second);
        frame.update(*layer);
        EXPECT_EQ(second->groupAtUpdate, 0u) << "nothing of the old host's";
        EXPECT_EQ(layer->getStatistics().drawablesRemoved, 2u);
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"first initialize", "first update", "first update",
                                                 "first deinitialize", "second initialize", "second update",
                                                 "second deinitialize"}));
}

TEST(RenderCustomDrawableLayer, WithoutAHostNeitherInterfaceNorGroup) {
    Frame frame;
    auto layer = renderLayerFor(nullptr);
    ASSERT_TRUE(layer);
    frame.update(*layer);
    EXPECT_FALSE(layer->getLayerGroup());
    EXPECT_TRUE(frame.changes.empty());
}

TEST(RenderCustomDrawableLayer, TheFirstUpdateQueuesItsTileGroupBeforeItIsRenderable) {
    std::vector<std::string> journal;
    auto host = std::make_shared<RecordingHost>("host", journal);
    host->add = true;
    Frame frame;
    frame.frame.registerGroup("CustomGeometryShader");
    auto layer = renderLayerFor(host);
    ASSERT_FALSE(layer->isRenderable());
    frame.update(*layer);
    ASSERT_TRUE(layer->getLayerGroup());
    ASSERT_EQ(frame.changes.size(), 1u);
    EXPECT_NE(dynamic_cast<AddLayerGroupRequest*>(frame.changes.front().get()), nullptr);
    EXPECT_TRUE(host->added);
    // The reference stays good for the rest of the test, as the layer keeps this group over its
    // later updates.
    auto& group = static_cast<TileLayerGroup&>(*layer->getLayerGroup());
    EXPECT_EQ(group.getName(), "drawn");
    EXPECT_EQ(group.getDrawableCount(), 1u);

    // The drawable stays, and the group is not queued again.
    host->add = false;
    frame.update(*layer);
    EXPECT_EQ(host->groupAtUpdate, 1u);
    EXPECT_EQ(frame.changes.size(), 1u);

    // Its tweaker writes the tile's matrix and the colour every frame.
    group.runTweakers(*frame.frame.parameters);
    // Counts the visits, since the checks inside the visitor would pass unnoticed if it were not
    // called at all.
    std::size_t seen = 0;
    group.visitTileDrawables([&](RenderPass pass, const OverscaledTileID& id, gfx::Drawable& drawable) {
        ++seen;
        EXPECT_EQ(pass, RenderPass::Translucent);
        EXPECT_EQ(id, host->tile);
        // The drawable's uniform block is written by its own tweakers, so they have to run before
        // the bytes are read.
        drawable.runTweakers(*frame.frame.parameters);
        const auto ubo = test::blockOf<shaders::CustomGeometryDrawableUBO>(
            test::slotBytes(drawable.getUniformBuffers(), shaders::CustomGeometryDrawableUBO::bindingPoint));
        EXPECT_EQ(ubo.u_color, (std::array<float, 4>{0.5f, 0, 0, 0.5f}));
        mat4 expected;
        matrix::multiply(expected, frame.frame.transform.projMatrix,
                         frame.frame.state.matrixFor(host->tile.toUnwrapped()));
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(ubo.u_matrix[i], static_cast<float>(expected[i])) << i;
        }
    });
    EXPECT_EQ(seen, 1u);

    // Removing another tile takes nothing; removing its own takes its drawable.
    host->remove = true;
    // Adding is off by now, so this update does nothing but remove. The host's recount of 0 shows
    // that the drawable goes at once, not after the update.
    frame.update(*layer);
    EXPECT_EQ(host->removed, 1u);
    EXPECT_EQ(host->groupAtUpdate, 0u);
}

// The host does set a tile, so the failed add comes down to the unregistered shader. The layer
// still makes its group, which stays empty.
TEST(RenderCustomDrawableLayer, WithoutTheShaderOrATileNothingIsAdded) {
    std::vector<std::string> journal;
    auto host = std::make_shared<RecordingHost>("host", journal);
    host->add = true;
    Frame frame;
    auto layer = renderLayerFor(host);
    frame.update(*layer);
    EXPECT_FALSE(host->added) << "no custom geometry shader registered";
    EXPECT_EQ(layer->getLayerGroup()->getDrawableCount(), 0u);
}

// The exception must not leave the layer's update, and the host is called again in the next frame.
// Two failures with the same text give one log line.
TEST(RenderCustomDrawableLayer, AThrowingHostIsLoggedOnceAndTheLayerGoesOn) {
    test::LogLines log;
    std::vector<std::string> journal;
    auto host = std::make_shared<RecordingHost>("host", journal);
    host->throws = true;
    Frame frame;
    auto layer = renderLayerFor(host);
    frame.update(*layer);
    frame.update(*layer);
    EXPECT_EQ(journal, (std::vector<std::string>{"host initialize", "host update", "host update"}));
    EXPECT_EQ(log.with("host update failed").size(), 1u);
}
