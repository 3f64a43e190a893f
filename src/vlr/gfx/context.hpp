#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/context_observer.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/rendering_stats.hpp>
#include <vlr/gfx/stencil_mode.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/size.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vlr {
class LayerGroup;
class RenderStaticData;
class RenderTarget;
class TileLayerGroup;
} // namespace vlr

namespace vlr::gfx {

class CommandEncoder;
class DrawableBuilder;
class OffscreenTexture;
class RenderPass;
class RenderbufferResource;
class Shader;
class ShaderRegistry;
class Texture2D;
class UniformBuffer;
class UniformBufferArray;
class VertexArrayResource;
class VertexAttributeArray;

// The graphics context: factory of everything drawn and the one door to the GPU's state.
// Render thread; owned by the renderer backend, which makes it on first request.
class Context {
public:
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    virtual ~Context() = default;

    // None restores the observer that hears nothing.
    virtual void setObserver(ContextObserver* observer) {
        observer_ = observer ? observer : &ContextObserver::nullObserver();
    }

    virtual void beginFrame() = 0;
    virtual void endFrame() = 0;
    // Deletes the GPU objects released since the last cleanup.
    virtual void performCleanup() = 0;
    virtual void reduceMemoryUsage() = 0;

    virtual std::unique_ptr<OffscreenTexture> createOffscreenTexture(Size, TextureChannelDataType) = 0;
    virtual std::unique_ptr<CommandEncoder> createCommandEncoder() = 0;
    // Clears the stencil buffer to `value`; counted in the statistics.
    virtual void clearStencilBuffer(std::int32_t value) = 0;
    // Forgets the cached state, so that every next setting reaches the GPU.
    virtual void setDirtyState() = 0;

    virtual std::shared_ptr<VertexAttributeArray> createVertexAttributeArray() const = 0;
    virtual std::unique_ptr<DrawableBuilder> createDrawableBuilder(std::string name) = 0;
    virtual std::shared_ptr<UniformBuffer> createUniformBuffer(const void* data, std::size_t size,
                                                               bool persistent = false) = 0;
    virtual std::unique_ptr<UniformBufferArray> createUniformBufferArray() = 0;
    // The group's variant with no property taken from uniforms and "a_pos" as first
    // attribute; none when the registry has no such group.
    virtual std::shared_ptr<Shader> getGenericShader(ShaderRegistry&, const std::string& name) = 0;
    virtual std::shared_ptr<TileLayerGroup>
    createTileLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity, std::string name) = 0;
    virtual std::shared_ptr<LayerGroup> createLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity,
                                                         std::string name) = 0;
    virtual std::shared_ptr<Texture2D> createTexture2D() = 0;
    virtual std::shared_ptr<RenderTarget> createRenderTarget(Size, TextureChannelDataType) = 0;
    // Vertex array 0, the given depth and colour modes, and no stencil test or culling.
    virtual void resetState(DepthMode, ColorMode) = 0;
    // Updates the referenced buffer in place and answers false, or makes one into the
    // reference and answers true.
    virtual bool emplaceOrUpdateUniformBuffer(std::shared_ptr<UniformBuffer>&, const void* data,
                                              std::size_t size, bool persistent = false) = 0;
    virtual const UniformBufferArray& getGlobalUniformBuffers() const = 0;
    virtual UniformBufferArray& mutableGlobalUniformBuffers() = 0;
    virtual void bindGlobalUniformBuffers(RenderPass&) const = 0;
    virtual void unbindGlobalUniformBuffers(RenderPass&) const = 0;
    virtual std::unique_ptr<RenderbufferResource> createRenderbuffer(RenderbufferPixelType, Size) = 0;
    virtual std::unique_ptr<VertexArrayResource> createVertexArray() = 0;

    // Cached state: each setter reaches the GPU only when the value changes or the state is
    // dirty. The renderer core sets its own drawing's state through these.
    virtual void setDepthMode(const DepthMode&) = 0;
    virtual void setStencilMode(const StencilMode&) = 0;
    virtual void setColorMode(const ColorMode&) = 0;
    virtual void setCullFaceMode(const CullFaceMode&) = 0;

    // Draws one tile's quad with the clipping-mask program under `matrix`, in whatever depth,
    // stencil and colour state is set; the program is built on first use.
    virtual void renderTileClippingMask(Shader& program, const mat4& matrix, RenderStaticData&) = 0;

    std::uint32_t getMaxVertexAttributes() const { return maxVertexAttributes_; }
    // The largest side of a texture the GPU takes, read as the context was made; 0 when unknown.
    std::uint32_t getMaxTextureSize() const { return maxTextureSize_; }
    RenderingStats& renderingStats() { return stats_; }
    const RenderingStats& renderingStats() const { return stats_; }
    ContextObserver& getObserver() const { return *observer_; }

protected:
    explicit Context(std::uint32_t maxVertexAttributes)
        : maxVertexAttributes_(maxVertexAttributes) {}

    std::uint32_t maxVertexAttributes_;
    std::uint32_t maxTextureSize_ = 0;
    RenderingStats stats_;
    ContextObserver* observer_ = &ContextObserver::nullObserver();
};

} // namespace vlr::gfx
