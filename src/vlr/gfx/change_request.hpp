/*
 * Turns changes to the layer group and render target lists into queued objects. A request holds
 * shared ownership of its group or target from construction, and execute passes that to the
 * matching LayerGroupRegistry call. The lists therefore don't change while the requests are being
 * collected, and the requests need no knowledge of who implements the registry.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vlr {

class LayerGroupBase;
class RenderTarget;

// What change requests act on: the orchestrator's lists of layer groups and render targets.
class LayerGroupRegistry {
public:
    virtual ~LayerGroupRegistry() = default;

    // The requests below drop the bool results of the add and remove calls, so a refusal does not
    // reach whoever queued the request.
    virtual bool addLayerGroup(std::shared_ptr<LayerGroupBase>) = 0;
    virtual bool removeLayerGroup(const std::shared_ptr<LayerGroupBase>&) = 0;
    virtual void updateLayerIndex(std::shared_ptr<LayerGroupBase>, std::int32_t newIndex) = 0;
    virtual bool addRenderTarget(std::shared_ptr<RenderTarget>) = 0;
    virtual bool removeRenderTarget(const std::shared_ptr<RenderTarget>&) = 0;
};

// A change to the registry that a render layer queues during its update; the frame renderer
// runs the frame's requests after every layer was updated. Render thread.
class ChangeRequest {
public:
    ChangeRequest() = default;
    ChangeRequest(const ChangeRequest&) = delete;
    ChangeRequest& operator=(const ChangeRequest&) = delete;
    virtual ~ChangeRequest() = default;

    virtual void execute(LayerGroupRegistry&) = 0;
};

using UniqueChangeRequest = std::unique_ptr<ChangeRequest>;
using UniqueChangeRequestVec = std::vector<UniqueChangeRequest>;

class AddLayerGroupRequest final : public ChangeRequest {
public:
    explicit AddLayerGroupRequest(std::shared_ptr<LayerGroupBase> group)
        : group_(std::move(group)) {}
    // Moves the group out, leaving group_ null: the request can run only once, and afterwards it
    // no longer keeps the group alive.
    void execute(LayerGroupRegistry& registry) override { registry.addLayerGroup(std::move(group_)); }

private:
    std::shared_ptr<LayerGroupBase> group_;
};

class RemoveLayerGroupRequest final : public ChangeRequest {
public:
    explicit RemoveLayerGroupRequest(std::shared_ptr<LayerGroupBase> group)
        : group_(std::move(group)) {}
    // Passes the group by reference and keeps its own share, so the group outlives the removal at
    // least until the request is destroyed.
    void execute(LayerGroupRegistry& registry) override { registry.removeLayerGroup(group_); }

private:
    std::shared_ptr<LayerGroupBase> group_;
};

class UpdateLayerGroupIndexRequest final : public ChangeRequest {
public:
    UpdateLayerGroupIndexRequest(std::shared_ptr<LayerGroupBase> group, std::int32_t newIndex)
        : group_(std::move(group))
        , newIndex_(newIndex) {}
    // The registry's parameter is by value, so it gets a copy of the pointer and the request keeps
    // its share.
    void execute(LayerGroupRegistry& registry) override { registry.updateLayerIndex(group_, newIndex_); }

private:
    std::shared_ptr<LayerGroupBase> group_;
    std::int32_t newIndex_;
};

class AddRenderTargetRequest final : public ChangeRequest {
public:
    explicit AddRenderTargetRequest(std::shared_ptr<RenderTarget> target)
        : target_(std::move(target)) {}
    // Hands over the request's share as adding a layer group does; a second run would pass null.
    void execute(LayerGroupRegistry& registry) override { registry.addRenderTarget(std::move(target_)); }

private:
    std::shared_ptr<RenderTarget> target_;
};

class RemoveRenderTargetRequest final : public ChangeRequest {
public:
    explicit RemoveRenderTargetRequest(std::shared_ptr<RenderTarget> target)
        : target_(std::move(target)) {}
    void execute(LayerGroupRegistry& registry) override { registry.removeRenderTarget(target_); }

private:
    std::shared_ptr<RenderTarget> target_;
};

} // namespace vlr
