#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/renderer_backend.hpp>
#include <vlr/gfx/shader.hpp>
#include <vlr/gfx/stencil_mode.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/gfx/uniform_buffer.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A graphics backend for tests that draws nothing and records what the renderer asks of it: the
// frame boundaries, passes and debug groups in order, stencil clears and tile masks, and every
// draw with the state it was drawn in. Its layer groups, drawables and builders stand in for the
// GPU backend's and follow the same rules.
namespace vlr::test {

struct RecordedEvent {
    enum class Kind {
        BeginFrame,
        EndFrame,
        UploadPass,     // name
        RenderPass,     // name
        EndPass,        // an upload or render pass ended
        PushDebugGroup, // name
        PopDebugGroup,
        ClearStencil, // value: the clear value
        ClippingMask, // value: the mask's stencil id
        Draw,         // value: index into draws()
        Present,
    };

    Kind kind;
    std::string name;
    std::int32_t value = 0;
};

struct RecordedDraw {
    std::string name;
    std::optional<OverscaledTileID> tileID;
    RenderPass pass;
    std::uint32_t layerIndex;
    float depthRangeSize;
    gfx::DepthMode depth;
    gfx::StencilMode stencil;
    gfx::ColorMode color;
    gfx::CullFaceMode cull;
    // The bytes bound at each binding point: the drawable's block, else its group's, else the
    // frame's global one; empty when none is bound.
    std::array<std::vector<std::uint8_t>, 5> uniforms;
};

// A program that only has a name; drawables need one to be drawn.
class RecordingShader final : public gfx::Shader {
public:
    explicit RecordingShader(std::string name, bool secondSampler = false);
    ~RecordingShader() override;

    std::string_view typeName() const noexcept override { return name_; }
    std::optional<std::size_t> getSamplerLocation(std::size_t index) const override;
    const gfx::VertexAttributeArray& getVertexAttributes() const override;
    const gfx::VertexAttributeArray& getInstanceAttributes() const override;

private:
    std::string name_;
    bool secondSampler_;
    std::shared_ptr<gfx::VertexAttributeArray> attributes_;
};

// The bytes a recording uniform buffer holds.
const std::vector<std::uint8_t>& recordedBytes(const gfx::UniformBuffer& buffer);

// What was asked of a recording texture, and its pixels as the GPU would hold them: zero from
// `create`, rows top to bottom.
struct RecordedTextureCounts {
    std::size_t creates = 0;
    std::size_t uploads = 0;
    std::size_t subRegionUploads = 0;
    // Regions that did not lie inside the texture, and were not written.
    std::size_t outOfBounds = 0;
};
const std::vector<std::uint8_t>& recordedPixels(const gfx::Texture2D& texture);
const RecordedTextureCounts& recordedCounts(const gfx::Texture2D& texture);

class RecordingContext final : public gfx::Context {
public:
    RecordingContext();
    ~RecordingContext() override;

    const std::vector<RecordedEvent>& events() const { return events_; }
    const std::vector<RecordedDraw>& draws() const { return draws_; }
    void clearRecording();

    void beginFrame() override;
    void endFrame() override;
    void performCleanup() override {}
    void reduceMemoryUsage() override {}
    std::unique_ptr<gfx::OffscreenTexture> createOffscreenTexture(Size, gfx::TextureChannelDataType) override;
    std::unique_ptr<gfx::CommandEncoder> createCommandEncoder() override;
    void clearStencilBuffer(std::int32_t value) override;
    void setDirtyState() override {}
    std::shared_ptr<gfx::VertexAttributeArray> createVertexAttributeArray() const override;
    std::unique_ptr<gfx::DrawableBuilder> createDrawableBuilder(std::string name) override;
    std::shared_ptr<gfx::UniformBuffer> createUniformBuffer(const void* data, std::size_t size,
                                                            bool persistent) override;
    std::unique_ptr<gfx::UniformBufferArray> createUniformBufferArray() override;
    std::shared_ptr<gfx::Shader> getGenericShader(gfx::ShaderRegistry&, const std::string& name) override;
    std::shared_ptr<TileLayerGroup> createTileLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity,
                                                         std::string name) override;
    std::shared_ptr<LayerGroup> createLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity,
                                                 std::string name) override;
    std::shared_ptr<gfx::Texture2D> createTexture2D() override;
    std::shared_ptr<RenderTarget> createRenderTarget(Size, gfx::TextureChannelDataType) override;
    void resetState(gfx::DepthMode, gfx::ColorMode) override;
    bool emplaceOrUpdateUniformBuffer(std::shared_ptr<gfx::UniformBuffer>&, const void* data,
                                      std::size_t size, bool persistent) override;
    const gfx::UniformBufferArray& getGlobalUniformBuffers() const override;
    gfx::UniformBufferArray& mutableGlobalUniformBuffers() override;
    void bindGlobalUniformBuffers(gfx::RenderPass&) const override {}
    void unbindGlobalUniformBuffers(gfx::RenderPass&) const override {}
    std::unique_ptr<gfx::RenderbufferResource> createRenderbuffer(gfx::RenderbufferPixelType, Size) override;
    std::unique_ptr<gfx::VertexArrayResource> createVertexArray() override;
    void setDepthMode(const gfx::DepthMode& mode) override { depth_ = mode; }
    void setStencilMode(const gfx::StencilMode& mode) override { stencil_ = mode; }
    void setColorMode(const gfx::ColorMode& mode) override { color_ = mode; }
    void setCullFaceMode(const gfx::CullFaceMode& mode) override { cull_ = mode; }
    void renderTileClippingMask(gfx::Shader& program, const mat4& matrix, RenderStaticData&) override;

    // Used by the recording passes, groups and drawables.
    void record(RecordedEvent::Kind, std::string name = {}, std::int32_t value = 0);
    void recordDraw(RecordedDraw draw);
    const gfx::StencilMode& stencilMode() const { return stencil_; }
    const gfx::DepthMode& depthMode() const { return depth_; }
    const gfx::ColorMode& colorMode() const { return color_; }
    const gfx::CullFaceMode& cullFaceMode() const { return cull_; }
    // The uniform blocks of the group being drawn, bound under the drawable's own.
    const gfx::UniformBufferArray* boundGroupBuffers = nullptr;
    // Vertex attribute arrays made so far: work a steady frame should not repeat.
    mutable std::size_t attributeArraysMade = 0;

private:
    std::vector<RecordedEvent> events_;
    std::vector<RecordedDraw> draws_;
    std::unique_ptr<gfx::UniformBufferArray> globalUniformBuffers_;
    gfx::DepthMode depth_;
    gfx::StencilMode stencil_;
    gfx::ColorMode color_;
    gfx::CullFaceMode cull_;
};

class RecordingBackend final : public gfx::RendererBackend {
public:
    explicit RecordingBackend(Size size = {512, 512}, gfx::ContextMode = gfx::ContextMode::Unique);
    ~RecordingBackend() override;

    RecordingContext& context() { return getContext<RecordingContext>(); }
    gfx::Renderable& getDefaultRenderable() override;
    // Registers the clipping-mask program in the registry's own group.
    void initShaders(gfx::ShaderRegistry&, const ProgramParameters&) override;
    int contextsCreated() const { return contextsCreated_; }

protected:
    std::unique_ptr<gfx::Context> createContext() override;
    void activate() override {}
    void deactivate() override {}

private:
    std::unique_ptr<gfx::Renderable> renderable_;
    int contextsCreated_ = 0;
};

} // namespace vlr::test
