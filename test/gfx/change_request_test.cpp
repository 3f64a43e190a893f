/*
 * Runs a queue of change requests against a fake registry and compares what they asked of it with
 * the expected order. The registry logs each call and also keeps the groups and targets it is
 * given, so the test can check both the calls and the resulting ownership. Each request holds its
 * object until the queue is cleared.
 */
#include "support/recording_backend.hpp"

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/tile_layer_group.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;

namespace {

// Logs what the requests ask of the registry.
class LoggingRegistry final : public LayerGroupRegistry {
public:
    bool addLayerGroup(std::shared_ptr<LayerGroupBase> group) override {
        // Logged before the move below, which leaves group null.
        log.push_back("add " + group->getName() + "@" + std::to_string(group->getLayerIndex()));
        groups.push_back(std::move(group));
        return true;
    }
    bool removeLayerGroup(const std::shared_ptr<LayerGroupBase>& group) override {
        log.push_back("remove " + group->getName());
        // Compares pointers, not names, and returns false when the group is not held.
        return std::erase(groups, group) > 0;
    }
    void updateLayerIndex(std::shared_ptr<LayerGroupBase> group, std::int32_t newIndex) override {
        log.push_back("index " + group->getName() + "@" + std::to_string(newIndex));
        // Written to the group itself, so the new index is still there after the group leaves the
        // registry.
        group->setLayerIndex(newIndex);
    }
    bool addRenderTarget(std::shared_ptr<RenderTarget> target) override {
        log.push_back("add target");
        targets.push_back(std::move(target));
        return true;
    }
    bool removeRenderTarget(const std::shared_ptr<RenderTarget>& target) override {
        log.push_back("remove target");
        return std::erase(targets, target) > 0;
    }

    std::vector<std::string> log;
    std::vector<std::shared_ptr<LayerGroupBase>> groups;
    std::vector<std::shared_ptr<RenderTarget>> targets;
};

} // namespace

TEST(ChangeRequest, EachRequestActsOnTheRegistryInQueueOrder) {
    test::RecordingContext context;
    LoggingRegistry registry;
    // The first argument is the layer index: the requests log fill at 2 and line at 5.
    const auto fill = context.createTileLayerGroup(2, 64, "fill");
    const auto line = context.createLayerGroup(5, 4, "line");
    const auto target = context.createRenderTarget({16, 16}, gfx::TextureChannelDataType::UnsignedByte);

    UniqueChangeRequestVec changes;
    changes.push_back(std::make_unique<AddLayerGroupRequest>(fill));
    changes.push_back(std::make_unique<AddLayerGroupRequest>(line));
    // Must come after the request that adds line and before the one that removes it, as the log
    // expects "add line@5" and then "index line@1".
    changes.push_back(std::make_unique<UpdateLayerGroupIndexRequest>(line, 1));
    changes.push_back(std::make_unique<AddRenderTargetRequest>(target));
    // The line layer is removed in the same frame: its removal runs with the rest.
    changes.push_back(std::make_unique<RemoveLayerGroupRequest>(line));
    changes.push_back(std::make_unique<RemoveRenderTargetRequest>(target));
    for (const auto& change : changes) {
        change->execute(registry);
    }
    // Without this the requests would still share ownership, and the use counts at the end would
    // be higher.
    changes.clear();

    EXPECT_EQ(registry.log, (std::vector<std::string>{"add fill@2", "add line@5", "index line@1",
                                                      "add target", "remove line", "remove target"}));
    ASSERT_EQ(registry.groups.size(), 1u);
    EXPECT_EQ(registry.groups.front(), fill);
    EXPECT_TRUE(registry.targets.empty());
    EXPECT_EQ(line->getLayerIndex(), 1);
    // Executed requests hold nothing: the registry and the layer are the only owners left.
    EXPECT_EQ(fill.use_count(), 2);
    // The removal erased line from the registry, so the local pointer is its last owner.
    EXPECT_EQ(line.use_count(), 1);
}
