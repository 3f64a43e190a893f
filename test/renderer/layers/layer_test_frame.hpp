#pragma once

#include "support/recording_backend.hpp"

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/pattern_atlas.hpp>
#include <vlr/renderer/render_light.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/render_tree.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/geo.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr::test {

// A program family whose every variant is one recording shader.
class RecordingShaderGroup final : public gfx::ShaderGroup {
public:
    explicit RecordingShaderGroup(std::string name)
        : shader_(std::make_shared<RecordingShader>(std::move(name))) {}
    std::shared_ptr<gfx::Shader> getOrCreateShader(gfx::Context&, const gfx::PropertiesAsUniforms& uniforms,
                                                   std::string_view) override {
        lastUniforms = uniforms;
        return shader_;
    }
    gfx::PropertiesAsUniforms lastUniforms;

private:
    std::shared_ptr<gfx::Shader> shader_;
};

// Render data holding one layer's bucket, and the atlas textures and pattern positions a tile
// has once its images are placed.
class BucketRenderData final : public TileRenderData {
public:
    BucketRenderData(std::string id_, LayerRenderData data_, std::shared_ptr<AtlasTextures> atlas = nullptr,
                     ImagePositions patterns_ = {})
        : TileRenderData(std::move(atlas))
        , id(std::move(id_))
        , data(std::move(data_))
        , patterns(std::move(patterns_)) {}
    const LayerRenderData* getLayerRenderData(const style::LayerImpl& impl) const override {
        return impl.id == id ? &data : nullptr;
    }
    Bucket* getBucket(const style::LayerImpl& impl) const override {
        return impl.id == id ? data.bucket.get() : nullptr;
    }
    std::optional<ImagePosition> getPattern(const std::string& image) const override {
        const auto found = patterns.find(image);
        return found == patterns.end() ? std::nullopt : std::optional<ImagePosition>(found->second);
    }

    std::string id;
    LayerRenderData data;
    ImagePositions patterns;
};

// A render tree with nothing in it: the layers under test only pass it on.
class EmptyRenderTree final : public RenderTree {
public:
    explicit EmptyRenderTree(const TransformState& state)
        : RenderTree(std::make_unique<RenderTreeParameters>(state, MapMode::Continuous, 0, TimePoint(),
                                                            EvaluatedLight()),
                     0.0) {}
    const LayerRenderItems& getLayerRenderItemMap() const override { return items_; }
    std::vector<std::reference_wrapper<const RenderItem>> getLayerRenderItems() const override { return {}; }
    std::vector<std::reference_wrapper<const RenderItem>> getSourceRenderItems() const override { return {}; }
    LineAtlas* getLineAtlas() const override { return nullptr; }
    PatternAtlas& getPatternAtlas() const override { return patternAtlas_; }

private:
    LayerRenderItems items_;
    mutable PatternAtlas patternAtlas_;
};

// Evaluation at `zoom` half way through the fade from the integer zoom below: from scale 2, to
// scale 1, and for a zoom of n.5 a fade t of 0.75.
inline EvaluationParameters halfFaded(float zoom) {
    ZoomHistory history;
    history.lastIntegerZoom = std::floor(zoom);
    history.first = false;
    EvaluationParameters result(zoom, history.lastIntegerZoomTime + std::chrono::milliseconds(150), history,
                                std::chrono::milliseconds(300));
    result.layerChanged = true;
    return result;
}

// The orchestrator's part: the render targets it would draw every frame.
class TargetRegistry final : public LayerGroupRegistry {
public:
    bool addLayerGroup(std::shared_ptr<LayerGroupBase> group) override { return groups.insert(group).second; }
    bool removeLayerGroup(const std::shared_ptr<LayerGroupBase>& group) override {
        return groups.erase(group) > 0;
    }
    void updateLayerIndex(std::shared_ptr<LayerGroupBase>, std::int32_t) override {}
    bool addRenderTarget(std::shared_ptr<RenderTarget> target) override {
        return targets.insert(target).second;
    }
    bool removeRenderTarget(const std::shared_ptr<RenderTarget>& target) override {
        return targets.erase(target) > 0;
    }
    // Executes the queued requests, as the frame renderer does after the layers' update.
    void run(UniqueChangeRequestVec& changes) {
        for (auto& change : changes) {
            change->execute(*this);
        }
        changes.clear();
    }

    std::set<std::shared_ptr<LayerGroupBase>> groups;
    std::set<std::shared_ptr<RenderTarget>> targets;
};

// One frame of a render layer over the recording backend, at a chosen camera.
class LayerTestFrame {
public:
    explicit LayerTestFrame(double zoom, LatLng center = {0, 0}, Size size = {512, 512})
        : staticData(std::make_unique<gfx::ShaderRegistry>())
        , state(makeState(size, center, zoom))
        , transform(state)
        , tree(state) {
        backend.initShaders(*staticData.shaders, ProgramParameters(false, 1.0f));
        parameters =
            std::make_unique<PaintParameters>(backend.getContext(), 1.0f, backend, MapMode::Continuous, 0,
                                              TimePoint(), transform, staticData, 0);
    }

    RecordingContext& context() { return backend.context(); }
    gfx::ShaderRegistry& shaders() { return *staticData.shaders; }
    std::shared_ptr<RecordingShaderGroup> registerGroup(const std::string& name) {
        auto group = std::make_shared<RecordingShaderGroup>(name);
        shaders().registerShader(group, name);
        return group;
    }

    RecordingBackend backend;
    RenderStaticData staticData;
    TransformState state;
    TransformParameters transform;
    EmptyRenderTree tree;
    std::unique_ptr<PaintParameters> parameters;

private:
    static TransformState makeState(Size size, LatLng center, double zoom) {
        TransformState result;
        result.setSize(size);
        result.setLatLngZoom(center, zoom);
        return result;
    }
};

// The bytes of a uniform buffer slot, empty when none is set.
std::vector<std::uint8_t> slotBytes(const gfx::UniformBufferArray& buffers, std::size_t slot);

template <class Block> Block blockOf(const std::vector<std::uint8_t>& bytes) {
    Block block{};
    if (bytes.size() == sizeof(Block)) {
        std::memcpy(&block, bytes.data(), sizeof(Block));
    }
    return block;
}

} // namespace vlr::test
