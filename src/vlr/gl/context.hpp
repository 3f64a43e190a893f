#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/draw_mode.hpp>
#include <vlr/gfx/renderbuffer.hpp>
#include <vlr/gfx/stencil_mode.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/gfx/vertex_array_resource.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/gl/object.hpp>
#include <vlr/gl/state.hpp>
#include <vlr/gl/texture_pool.hpp>
#include <vlr/gl/uniform_buffer_gl.hpp>
#include <vlr/gl/value.hpp>
#include <vlr/gl/vertex_array.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/size.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vlr::gl {

class Fence;
class RendererBackend;
class UniformBufferAllocator;

using ProcAddress = void (*)();
// Finds a GL extension function by name; null when the implementation has none.
using ExtensionLookup = std::function<ProcAddress(const char*)>;

struct Framebuffer {
    Size size;
    UniqueFramebuffer framebuffer;
};

class RenderbufferResource : public gfx::RenderbufferResource {
public:
    explicit RenderbufferResource(UniqueRenderbuffer renderbuffer_)
        : renderbuffer(std::move(renderbuffer_)) {}
    UniqueRenderbuffer renderbuffer;
};

class VertexArrayResource : public gfx::VertexArrayResource {
public:
    explicit VertexArrayResource(std::unique_ptr<VertexArray> vertexArray_)
        : vertexArray(std::move(vertexArray_)) {}
    std::unique_ptr<VertexArray> vertexArray;
};

// The OpenGL ES 3 context: caches GL state so that no call repeats what GL already holds, and
// deletes the GL objects it handed out only at cleanup points. Lives on the render thread, with
// the host's GL context current whenever it is used; owned by its renderer backend.
class Context final : public gfx::Context {
public:
    explicit Context(RendererBackend& backend);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() override;

    void beginFrame() override;
    void endFrame() override;
    // Deletes every GL object given back since the last cleanup, one GL call per kind.
    void performCleanup() override;
    void reduceMemoryUsage() override;

    std::unique_ptr<gfx::OffscreenTexture> createOffscreenTexture(Size, gfx::TextureChannelDataType) override;
    std::unique_ptr<gfx::CommandEncoder> createCommandEncoder() override;
    void clearStencilBuffer(std::int32_t stencil) override;
    // Marks the cached state GL may have changed behind the context's back.
    void setDirtyState() override;

    std::shared_ptr<gfx::VertexAttributeArray> createVertexAttributeArray() const override;
    std::unique_ptr<gfx::DrawableBuilder> createDrawableBuilder(std::string name) override;
    std::shared_ptr<gfx::UniformBuffer> createUniformBuffer(const void* data, std::size_t size,
                                                            bool persistent = false) override;
    std::unique_ptr<gfx::UniformBufferArray> createUniformBufferArray() override;
    std::shared_ptr<gfx::Shader> getGenericShader(gfx::ShaderRegistry&, const std::string& name) override;
    std::shared_ptr<TileLayerGroup> createTileLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity,
                                                         std::string name) override;
    std::shared_ptr<LayerGroup> createLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity,
                                                 std::string name) override;
    std::shared_ptr<gfx::Texture2D> createTexture2D() override;
    std::shared_ptr<RenderTarget> createRenderTarget(Size, gfx::TextureChannelDataType) override;
    void resetState(gfx::DepthMode depthMode, gfx::ColorMode colorMode) override;
    bool emplaceOrUpdateUniformBuffer(std::shared_ptr<gfx::UniformBuffer>& buffer, const void* data,
                                      std::size_t size, bool persistent = false) override;
    const gfx::UniformBufferArray& getGlobalUniformBuffers() const override { return globalUniformBuffers_; }
    gfx::UniformBufferArray& mutableGlobalUniformBuffers() override { return globalUniformBuffers_; }
    void bindGlobalUniformBuffers(gfx::RenderPass&) const override;
    void unbindGlobalUniformBuffers(gfx::RenderPass&) const override;
    std::unique_ptr<gfx::RenderbufferResource> createRenderbuffer(gfx::RenderbufferPixelType, Size) override;
    std::unique_ptr<gfx::VertexArrayResource> createVertexArray() override;

    void setDepthMode(const gfx::DepthMode& mode) override;
    void setStencilMode(const gfx::StencilMode& mode) override;
    void setColorMode(const gfx::ColorMode& mode) override;
    void setCullFaceMode(const gfx::CullFaceMode& mode) override;

    void renderTileClippingMask(gfx::Shader& program, const mat4& matrix, RenderStaticData&) override;

    UniqueShader createShader(GLenum type, const char* const* sources, std::size_t count);
    UniqueProgram createProgram(GLuint vertexShader, GLuint fragmentShader, const char* firstAttribute);
    void checkLinkStatus(GLuint program);
    std::unique_ptr<VertexArray> createVertexArrayObject();

    // A framebuffer on a colour texture; throws when GL finds it incomplete.
    Framebuffer createFramebuffer(GLuint colorTexture, Size size);
    void checkFramebuffer();
    // Reads the bound framebuffer; with `flip` the rows come top first.
    std::unique_ptr<std::uint8_t[]> readFramebuffer(Size size, gfx::TexturePixelType format, bool flip);

    void clear(std::optional<Color> color, std::optional<float> depth, std::optional<std::int32_t> stencil);
    void draw(const gfx::DrawMode& mode, std::size_t indexOffset, std::size_t indexCount);

    // Finds the debug-output entry points and logs the GPU once per process.
    void initializeExtensions(const ExtensionLookup& lookup);
    // Turns high and medium debug messages on when both entry points were found.
    void enableDebugging();
    bool hasDebugging() const;

    // Any thread: buckets holding GL buffers may be torn down on the worker pool. The names are
    // deleted on the render thread at the next cleanup.
    void abandonProgram(GLuint name) { abandon(abandonedPrograms_, name); }
    void abandonShader(GLuint name) { abandon(abandonedShaders_, name); }
    void abandonBuffer(GLuint name) { abandon(abandonedBuffers_, name); }
    void abandonTexture(GLuint name) { abandon(abandonedTextures_, name); }
    void abandonVertexArray(GLuint name) { abandon(abandonedVertexArrays_, name); }
    void abandonFramebuffer(GLuint name) { abandon(abandonedFramebuffers_, name); }
    void abandonRenderbuffer(GLuint name) { abandon(abandonedRenderbuffers_, name); }
    // Buffers may be released on any thread (buckets go on the worker pool): what they take
    // off the statistics is applied on the render thread at the next cleanup.
    void releaseBufferStats(bool indexBuffer, std::size_t size);
    // Textures too: the atlas's textures die with their last tile's layout, on the pool. Released
    // on the context's own thread, one counts off at once.
    void releaseTextureStats();

    RendererBackend& getBackend() const { return backend_; }
    TexturePool& getTexturePool() { return *texturePool_; }
    UniformBufferAllocator& getUniformBufferAllocator() { return *uniformBufferAllocator_; }
    const std::shared_ptr<Fence>& getFrameFence() const { return frameFence_; }

    // The cached GL state, read and set by the backend's objects.
    State<value::ActiveTextureUnit> activeTextureUnit;
    State<value::BindFramebuffer> bindFramebuffer;
    State<value::Viewport> viewport;
    State<value::ScissorTest> scissorTest;
    std::array<State<value::BindTexture>, 8> texture;
    State<value::Program> program;
    State<value::BindVertexBuffer> vertexBuffer;
    State<value::BindVertexArray> bindVertexArray;
    // The state of vertex array 0.
    VertexArray globalVertexArrayState{UniqueVertexArray{}};
    State<value::PixelStorePack> pixelStorePack;
    State<value::PixelStoreUnpack> pixelStoreUnpack;
    State<value::StencilFunc> stencilFunc;
    State<value::StencilMask> stencilMask;
    State<value::StencilTest> stencilTest;
    State<value::StencilOp> stencilOp;
    State<value::DepthRange> depthRange;
    State<value::DepthMask> depthMask;
    State<value::DepthTest> depthTest;
    State<value::DepthFunc> depthFunc;
    State<value::Blend> blend;
    State<value::BlendEquation> blendEquation;
    State<value::BlendFunc> blendFunc;
    State<value::BlendColor> blendColor;
    State<value::ColorMask> colorMask;
    State<value::ClearDepth> clearDepth;
    State<value::ClearColor> clearColor;
    State<value::ClearStencil> clearStencil;
    State<value::LineWidth> lineWidth;
    State<value::BindRenderbuffer> bindRenderbuffer;
    State<value::CullFace> cullFace;
    State<value::CullFaceSide> cullFaceSide;
    State<value::CullFaceWinding> cullFaceWinding;

private:
    struct Debugging {
        ProcAddress messageControl = nullptr;
        ProcAddress messageCallback = nullptr;
    };

    RendererBackend& backend_;
    std::unique_ptr<Debugging> debugging_;
    std::shared_ptr<Fence> frameFence_;
    std::unique_ptr<UniformBufferAllocator> uniformBufferAllocator_;
    std::uint64_t frameCounter_ = 0;
    UniformBufferArrayGL globalUniformBuffers_;

    void abandon(std::vector<GLuint>& names, GLuint name) {
        std::lock_guard lock(abandonedMutex_);
        names.push_back(name);
    }

    struct ReleasedObjects {
        std::int32_t vertexBuffers = 0;
        std::int32_t indexBuffers = 0;
        std::int64_t vertexBytes = 0;
        std::int64_t indexBytes = 0;
        std::int32_t textures = 0;
    };

    std::mutex abandonedMutex_;
    ReleasedObjects released_;
    const std::thread::id thread_ = std::this_thread::get_id();
    std::vector<GLuint> abandonedPrograms_;
    std::vector<GLuint> abandonedShaders_;
    std::vector<GLuint> abandonedBuffers_;
    std::vector<GLuint> abandonedTextures_;
    std::vector<GLuint> abandonedVertexArrays_;
    std::vector<GLuint> abandonedFramebuffers_;
    std::vector<GLuint> abandonedRenderbuffers_;

    std::unique_ptr<TexturePool> texturePool_;
};

} // namespace vlr::gl
