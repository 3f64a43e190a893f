#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/draw_mode.hpp>
#include <vlr/gfx/stencil_mode.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/gl/gl_functions.hpp>
#include <vlr/gl/object.hpp>
#include <vlr/gl/state.hpp>
#include <vlr/gl/texture_pool.hpp>
#include <vlr/gl/value.hpp>
#include <vlr/util/size.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr::gl {

using ProcAddress = void (*)();
// Finds a GL extension function by name; null when the implementation has none.
using ExtensionLookup = std::function<ProcAddress(const char*)>;

struct Framebuffer {
    Size size;
    UniqueFramebuffer framebuffer;
};

// The OpenGL ES 3 context: caches GL state so that no call repeats what GL already holds, and
// deletes the GL objects it handed out only at cleanup points. Lives on the render thread, with
// the host's GL context current whenever it is used.
class Context {
public:
    Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    // Deletes every GL object given back since the last cleanup, one GL call per kind.
    void performCleanup();
    // Marks the cached state GL may have changed behind the context's back.
    void setDirtyState();

    UniqueShader createShader(GLenum type, const char* const* sources, std::size_t count);
    UniqueProgram createProgram(GLuint vertexShader, GLuint fragmentShader, const char* firstAttribute);
    void checkLinkStatus(GLuint program);

    // A framebuffer on a colour texture; throws when GL finds it incomplete.
    Framebuffer createFramebuffer(GLuint colorTexture, Size size);
    void checkFramebuffer();
    // Reads the bound framebuffer; with `flip` the rows come top first.
    std::unique_ptr<std::uint8_t[]> readFramebuffer(Size size, gfx::TexturePixelType format, bool flip);
    UniqueRenderbuffer createRenderbuffer(gfx::RenderbufferPixelType type, Size size);

    void setDepthMode(const gfx::DepthMode& mode);
    void setStencilMode(const gfx::StencilMode& mode);
    void setColorMode(const gfx::ColorMode& mode);
    void setCullFaceMode(const gfx::CullFaceMode& mode);
    void resetState(const gfx::DepthMode& depthMode, const gfx::ColorMode& colorMode);

    void clear(std::optional<std::array<float, 4>> color, std::optional<float> depth,
               std::optional<std::int32_t> stencil);
    void clearStencilBuffer(std::int32_t stencil);
    void draw(const gfx::DrawMode& mode, std::size_t indexOffset, std::size_t indexCount);

    // Finds the debug-output entry points and logs the GPU once per process.
    void initializeExtensions(const ExtensionLookup& lookup);
    // Turns high and medium debug messages on when both entry points were found.
    void enableDebugging();
    bool hasDebugging() const;

    void abandonProgram(GLuint name) { abandonedPrograms_.push_back(name); }
    void abandonShader(GLuint name) { abandonedShaders_.push_back(name); }
    void abandonBuffer(GLuint name) { abandonedBuffers_.push_back(name); }
    void abandonTexture(GLuint name) { abandonedTextures_.push_back(name); }
    void abandonVertexArray(GLuint name) { abandonedVertexArrays_.push_back(name); }
    void abandonFramebuffer(GLuint name) { abandonedFramebuffers_.push_back(name); }
    void abandonRenderbuffer(GLuint name) { abandonedRenderbuffers_.push_back(name); }

    TexturePool& getTexturePool() { return *texturePool_; }

    const std::uint32_t maxVertexAttributes;

    // The cached GL state, read and set by the backend's objects.
    State<value::ActiveTextureUnit> activeTextureUnit;
    State<value::BindFramebuffer> bindFramebuffer;
    State<value::Viewport> viewport;
    State<value::ScissorTest> scissorTest;
    std::array<State<value::BindTexture>, 8> texture;
    State<value::Program> program;
    State<value::BindVertexBuffer> vertexBuffer;
    State<value::BindVertexArray> bindVertexArray;
    // The element-array binding of vertex array 0.
    State<value::BindElementBuffer> globalElementBuffer;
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

    std::unique_ptr<Debugging> debugging_;
    std::unique_ptr<TexturePool> texturePool_;

    std::vector<GLuint> abandonedPrograms_;
    std::vector<GLuint> abandonedShaders_;
    std::vector<GLuint> abandonedBuffers_;
    std::vector<GLuint> abandonedTextures_;
    std::vector<GLuint> abandonedVertexArrays_;
    std::vector<GLuint> abandonedFramebuffers_;
    std::vector<GLuint> abandonedRenderbuffers_;
};

} // namespace vlr::gl
