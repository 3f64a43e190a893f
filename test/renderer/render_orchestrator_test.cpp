#include "support/recording_backend.hpp"

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/renderer/render_orchestrator.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace vlr {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    std::shared_ptr<LayerGroupBase> group(std::int32_t index) {
        return context.createLayerGroup(index, 4, "group");
    }

    test::RecordingContext context;
    RenderOrchestrator orchestrator{true, SchedulerHandle()};
};

TEST_F(RegistryTest, LayerGroupsAreListedOnceUnderTheirIndex) {
    const auto a = group(2);
    const auto b = group(2);
    EXPECT_TRUE(orchestrator.addLayerGroup(a));
    EXPECT_FALSE(orchestrator.addLayerGroup(a));
    EXPECT_TRUE(orchestrator.addLayerGroup(b));
    EXPECT_EQ(orchestrator.numLayerGroups(), 2u);
    EXPECT_FALSE(orchestrator.removeLayerGroup(nullptr));
    EXPECT_FALSE(orchestrator.removeLayerGroup(group(2)));
    EXPECT_TRUE(orchestrator.removeLayerGroup(a));
    EXPECT_FALSE(orchestrator.removeLayerGroup(a));
    EXPECT_EQ(orchestrator.numLayerGroups(), 1u);
}

TEST_F(RegistryTest, MovingAGroupRekeysItOnlyWhenListed) {
    const auto listed = group(1);
    const auto unlisted = group(4);
    orchestrator.addLayerGroup(listed);
    orchestrator.updateLayerIndex(listed, 1);
    EXPECT_EQ(orchestrator.getLayerGroups().begin()->first, 1);
    orchestrator.updateLayerIndex(listed, 3);
    EXPECT_EQ(orchestrator.getLayerGroups().begin()->first, 3);
    EXPECT_EQ(listed->getLayerIndex(), 3);
    orchestrator.updateLayerIndex(unlisted, 7);
    EXPECT_EQ(unlisted->getLayerIndex(), 7);
    EXPECT_EQ(orchestrator.numLayerGroups(), 1u);
    orchestrator.updateLayerIndex(nullptr, 2);
}

TEST_F(RegistryTest, RenderTargetsKeepTheirOrder) {
    const auto a = context.createRenderTarget({8, 8}, gfx::TextureChannelDataType::UnsignedByte);
    const auto b = context.createRenderTarget({8, 8}, gfx::TextureChannelDataType::UnsignedByte);
    EXPECT_TRUE(orchestrator.addRenderTarget(a));
    EXPECT_FALSE(orchestrator.addRenderTarget(a));
    EXPECT_TRUE(orchestrator.addRenderTarget(b));
    EXPECT_TRUE(orchestrator.removeRenderTarget(a));
    EXPECT_FALSE(orchestrator.removeRenderTarget(a));
    ASSERT_EQ(orchestrator.getRenderTargets().size(), 1u);
    EXPECT_EQ(orchestrator.getRenderTargets()[0], b);
}

// Queues another request while it runs.
class ChainedRequest final : public ChangeRequest {
public:
    ChainedRequest(RenderOrchestrator& orchestrator_, std::shared_ptr<LayerGroupBase> group_)
        : orchestrator(orchestrator_)
        , group(std::move(group_)) {}
    void execute(LayerGroupRegistry& registry) override {
        registry.addLayerGroup(group);
        UniqueChangeRequestVec next;
        next.push_back(std::make_unique<RemoveLayerGroupRequest>(group));
        orchestrator.addChanges(next);
    }
    RenderOrchestrator& orchestrator;
    std::shared_ptr<LayerGroupBase> group;
};

TEST_F(RegistryTest, RequestQueuedWhileExecutingWaitsForTheNextFrame) {
    const auto a = group(0);
    UniqueChangeRequestVec changes;
    changes.push_back(std::make_unique<ChainedRequest>(orchestrator, a));
    orchestrator.addChanges(changes);
    EXPECT_TRUE(changes.empty());
    orchestrator.processChanges();
    EXPECT_EQ(orchestrator.numLayerGroups(), 1u);
    orchestrator.processChanges();
    EXPECT_EQ(orchestrator.numLayerGroups(), 0u);
}

} // namespace
} // namespace vlr
