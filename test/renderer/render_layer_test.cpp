/*
 * Runs the base class code of RenderLayer through a subclass whose own hooks do nothing. Preparing
 * the layer with a list of tiles rebuilds its map from tile to bucket identity, and the first test
 * moves that map between its two storage forms while watching which identities survive. The second
 * test follows the change requests a layer queues into a vector owned by the caller, which depend
 * on its layer group, its index and whether it is renderable. The last test fills colour ramp
 * images through a static function and needs no layer.
 */
#include "renderer/fake_render_source.hpp"
#include "support/recording_backend.hpp"

#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/color_ramp_value.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/layers/background_layer.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vlr {
namespace {

// The overrides are empty or return false, so whatever a test observes comes from RenderLayer
// itself. The layer wraps a background layer with the id "layer".
class TestRenderLayer final : public RenderLayer {
public:
    TestRenderLayer()
        : RenderLayer(std::make_shared<const EvaluatedLayer>(
              std::make_shared<const style::BackgroundLayerImpl>("layer", ""))) {}

    void transition(const TransitionParameters&) override {}
    void evaluate(const EvaluationParameters&) override {}
    bool hasTransition() const override { return false; }
    bool isCrossfading() const override { return false; }

    using RenderLayer::replaceLayerGroup;
};

// The ids differ only in their second number, which runs from first to first + count - 1:
// tileIDs(12, 1) gives 1 to 12, dropping tile 0 of tileIDs(12) and adding tile 12.
std::vector<OverscaledTileID> tileIDs(std::uint32_t count, std::uint32_t first = 0) {
    std::vector<OverscaledTileID> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        ids.emplace_back(5, first + i, 0);
    }
    return ids;
}

class RenderLayerTest : public ::testing::Test {
protected:
    // The source must hold the new tiles before prepare runs, because the layer takes its tile
    // list from the source it is handed there.
    void prepareWith(const std::vector<OverscaledTileID>& ids) {
        source.setTiles(ids);
        layer.prepare(LayerPrepareParameters{&source, &imageManager, nullptr, nullptr, state});
    }

    test::FakeRenderSource source;
    ImageManager imageManager;
    TransformState state;
    TestRenderLayer layer;
};

TEST_F(RenderLayerTest, BucketMapSwitchesBetweenInlineSlotsAndTheHashPart) {
    prepareWith(tileIDs(12));
    EXPECT_TRUE(layer.getTileBucketMap().usesInlineSlots());
    EXPECT_EQ(layer.getTileBucketMap().size(), 12u);
    // Each slot gets a value of its own, 100 for tile 0 up to 111 for tile 11, so a later lookup
    // shows whether a value moved along with its tile or ended up under another one.
    for (std::uint32_t i = 0; i < 12; ++i) {
        *layer.findTileBucketSlot(OverscaledTileID(5, i, 0)) = 100 + i;
    }
    // An unknown tile has no slot to write to, and its identity reads as 0. A known tile whose
    // slot was not written yet reads as 0 too, so only the slot pointer tells the two apart.
    EXPECT_EQ(layer.findTileBucketSlot(OverscaledTileID(5, 20, 0)), nullptr);
    EXPECT_EQ(layer.findTileBucketIdentity(OverscaledTileID(5, 20, 0)), 0u);

    // One tile more than the inline slots take. The twelve values written above have to be carried
    // over into the hash part, and the thirteenth tile starts at 0.
    prepareWith(tileIDs(13));
    EXPECT_FALSE(layer.getTileBucketMap().usesInlineSlots());
    EXPECT_EQ(layer.getTileBucketMap().size(), 13u);
    for (std::uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(layer.findTileBucketIdentity(OverscaledTileID(5, i, 0)), 100u + i);
    }
    EXPECT_EQ(layer.findTileBucketIdentity(OverscaledTileID(5, 12, 0)), 0u);
    *layer.findTileBucketSlot(OverscaledTileID(5, 12, 0)) = 7;

    // Back to a dozen: survivors keep their identities, the one that left is gone.
    prepareWith(tileIDs(12, 1));
    EXPECT_TRUE(layer.getTileBucketMap().usesInlineSlots());
    EXPECT_EQ(layer.findTileBucketIdentity(OverscaledTileID(5, 0, 0)), 0u);
    // This 7 was written while the map used the hash part, so finding it here proves that values
    // also travel back into the inline slots.
    EXPECT_EQ(layer.findTileBucketIdentity(OverscaledTileID(5, 12, 0)), 7u);
    EXPECT_EQ(layer.findTileBucketIdentity(OverscaledTileID(5, 1, 0)), 101u);

    prepareWith({});
    EXPECT_EQ(layer.getTileBucketMap().size(), 0u);
}

TEST_F(RenderLayerTest, ChangeRequestsNeedALayerGroup) {
    UniqueChangeRequestVec changes;
    // Without a layer group there is nothing to add, move or remove, so no call queues a request.
    // The index is still stored, as the check for 3 below shows.
    layer.setRenderable(false, changes);
    layer.setLayerIndex(3, changes);
    layer.onLayerRemoved(changes);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(layer.clearAllDrawables(), 0u);
    EXPECT_EQ(layer.getLayerIndex(), 3);

    test::RecordingContext context;
    auto group = context.createTileLayerGroup(3, 64, "layer");
    layer.replaceLayerGroup(group, changes);
    // Not renderable yet: the new group is queued for removal, which the registry ignores.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(dynamic_cast<RemoveLayerGroupRequest*>(changes[0].get()), nullptr);

    changes.clear();
    // The layer is at index 3 already, so setting it again queues nothing. Only the step to 4
    // produces a request.
    layer.setLayerIndex(3, changes);
    EXPECT_TRUE(changes.empty());
    layer.setLayerIndex(4, changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(dynamic_cast<UpdateLayerGroupIndexRequest*>(changes[0].get()), nullptr);

    changes.clear();
    // The group was held back while the layer was not renderable; turning that on is what queues
    // its addition.
    layer.setRenderable(true, changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(dynamic_cast<AddLayerGroupRequest*>(changes[0].get()), nullptr);
}

TEST(RenderLayerColorRamp, FillsEveryPixelBelowOne) {
    PremultipliedImage image({256, 1});
    // Red grows with the ramp parameter, so each pixel shows the t it was evaluated at.
    const style::ColorRampValue ramp(std::shared_ptr<const style::expression::Expression>(
        style::expression::builder::fromJSONText(R"json(["interpolate", ["linear"], ["heatmap-density"],
            0, ["rgba", 0, 0, 0, 1], 1, ["rgba", 255, 0, 0, 1]])json")));
    ASSERT_NE(ramp.getExpression(), nullptr);
    ASSERT_TRUE(RenderLayer::fillColorRamp(ramp, image));
    EXPECT_EQ(image.data[0], 0);
    EXPECT_EQ(image.data[3], 255);
    // Pixels are four bytes with red first. Pixel 128 is evaluated at t = 128 / 256 = 0.5, which
    // gives 127.5 for red, and the fraction is cut off rather than rounded.
    EXPECT_EQ(image.data[4 * 128], 127);
    // t = 255 / 256 at the last pixel, never 1.
    EXPECT_EQ(image.data[4 * 255], 254);

    PremultipliedImage untouched({2, 1});
    // A marker value: without an expression the fill must return false before it writes to the
    // image, so the 9 has to survive.
    untouched.data[0] = 9;
    EXPECT_FALSE(RenderLayer::fillColorRamp(style::ColorRampValue(), untouched));
    EXPECT_EQ(untouched.data[0], 9);
}

} // namespace
} // namespace vlr
