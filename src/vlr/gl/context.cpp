/*
 * Owns the GL side of rendering: it creates resources, turns render modes into GL state, clears,
 * draws and deletes what was given up. State members such as program are assigned like variables,
 * and GL is called only when the cached value differs or is dirty. Handles pass their names
 * through the deleters to lists under a mutex, which performCleanup empties when an encoder ends.
 * beginFrame makes the frame's fence and endFrame inserts it.
 */
#include <vlr/gl/context.hpp>

#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/command_encoder.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/drawable_gl.hpp>
#include <vlr/gl/enum.hpp>
#include <vlr/gl/fence.hpp>
#include <vlr/gl/layer_group_gl.hpp>
#include <vlr/gl/offscreen_texture.hpp>
#include <vlr/gl/renderer_backend.hpp>
#include <vlr/gl/texture2d.hpp>
#include <vlr/gl/uniform_buffer_allocator.hpp>
#include <vlr/gl/vertex_attribute_gl.hpp>
#include <vlr/util/event.hpp>
#include <vlr/util/logging.hpp>

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vlr::gl {

namespace {

// Starts at 0, so a query that writes nothing yields 0. Negative values are clamped; -1 would
// otherwise turn into 4294967295.
std::uint32_t readInteger(GLenum name) {
    GLint value = 0;
    platform::glGetIntegerv(name, &value);
    return static_cast<std::uint32_t>(std::max(value, 0));
}

// Marks a cached binding dirty when GL is about to delete the name it holds, so that the next
// bind of a recycled name is not skipped.
template <class Value> void forget(State<Value>& state, GLuint name) {
    if (!state.isDirty() && state.getCurrentValue() == name) {
        state.setDirty();
    }
}

// Takes the two GL entry points as arguments, so shaders and programs share it. The length GL
// reports includes the terminating null: for a five-letter log it is 6, and the resize cuts the
// string back to 5.
std::string readInfoLog(GLuint object, void (*getiv)(GLuint, GLenum, GLint*),
                        void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    getiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) {
        return {};
    }
    std::string log(static_cast<std::size_t>(length), '\0');
    getLog(object, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

using DebugMessageControl = void(GL_APIENTRY*)(GLenum, GLenum, GLenum, GLsizei, const GLuint*, GLboolean);
using DebugMessageCallback = void(GL_APIENTRY*)(GLDEBUGPROCKHR, const void*);

} // namespace

// The deleters only hand the name to the context, and the GL call follows in performCleanup. They
// reach the context through a stored pointer, so it must outlive each handle.
void ProgramDeleter::operator()(std::uint32_t name) const {
    context->abandonProgram(name);
}
void ShaderDeleter::operator()(std::uint32_t name) const {
    context->abandonShader(name);
}
void BufferDeleter::operator()(std::uint32_t name) const {
    context->abandonBuffer(name);
}
// Besides the name, the active texture count is given back here, because the name itself may live
// on in the pool.
void TextureDeleter::operator()(std::uint32_t name) const {
    context->abandonTexture(name);
    context->releaseTextureStats();
}
void VertexArrayDeleter::operator()(std::uint32_t name) const {
    context->abandonVertexArray(name);
}
void FramebufferDeleter::operator()(std::uint32_t name) const {
    context->abandonFramebuffer(name);
}
void RenderbufferDeleter::operator()(std::uint32_t name) const {
    context->abandonRenderbuffer(name);
}

// Queries GL while the base class is being built, so the GL context must already be current.
Context::Context(RendererBackend& backend)
    : gfx::Context(readInteger(GL_MAX_VERTEX_ATTRIBS))
    , backend_(backend)
    , uniformBufferAllocator_(std::make_unique<UniformBufferAllocator>())
    , texturePool_(std::make_unique<TexturePool>(*this, 16 * 1024 * 1024)) {
    maxTextureSize_ = readInteger(GL_MAX_TEXTURE_SIZE);
}

// The order matters: deferred work runs first, as it may give up more objects, and the global
// uniform buffers are dropped before cleanup and before the allocator goes.
Context::~Context() {
    backend_.getThreadPool().runDeferred(true);
    // GL puts off deleting a program that is in use, so none may be current when cleanup runs.
    platform::glUseProgram(0);
    globalUniformBuffers_.clear();
    performCleanup();
    // Textures still handed out are their holders' to give back; the pool deletes the free ones.
    texturePool_->shrink();
    texturePool_.reset();
    uniformBufferAllocator_.reset();
    frameFence_.reset();
    debugging_.reset();
}

// Runs work deferred to the render thread, then makes a new fence for the frame. Others can hold
// the fence from now on, though it enters the GL command stream only in endFrame.
void Context::beginFrame() {
    backend_.getThreadPool().runDeferred(false);
    frameFence_ = std::make_shared<Fence>();
    // Four calls count from 0 up to 4 and the fifth defragments and starts over, so the cost falls
    // on one frame in five.
    if (frameCounter_ == 4) {
        uniformBufferAllocator_->defragment(frameFence_);
        frameCounter_ = 0;
    } else {
        frameCounter_++;
    }
}

// Does nothing when no frame has begun.
void Context::endFrame() {
    if (frameFence_) {
        frameFence_->insert();
    }
}

// Cleanup comes first because it moves given-up textures into the pool, where shrink can then
// delete them. glFinish waits until GL has carried the commands out.
void Context::reduceMemoryUsage() {
    performCleanup();
    texturePool_->shrink();
    platform::glFinish();
}

std::unique_ptr<gfx::OffscreenTexture> Context::createOffscreenTexture(Size size,
                                                                       gfx::TextureChannelDataType type) {
    return std::make_unique<OffscreenTexture>(*this, size, type);
}

// Refreshes the assumed state before any pass runs, so the first assignments are compared with
// up-to-date values.
std::unique_ptr<gfx::CommandEncoder> Context::createCommandEncoder() {
    backend_.updateAssumedState();
    // In a shared context other code may have changed GL state between frames. The cached values
    // then prove nothing, and marking them dirty forces the next assignments through.
    if (backend_.getContextMode() == gfx::ContextMode::Shared) {
        setDirtyState();
    }
    return std::make_unique<CommandEncoder>(*this);
}

std::shared_ptr<gfx::VertexAttributeArray> Context::createVertexAttributeArray() const {
    return std::make_shared<VertexAttributeArrayGL>();
}

std::unique_ptr<gfx::DrawableBuilder> Context::createDrawableBuilder(std::string name) {
    return std::make_unique<DrawableBuilderGL>(std::move(name));
}

std::shared_ptr<gfx::UniformBuffer> Context::createUniformBuffer(const void* data, std::size_t size, bool) {
    return std::make_shared<UniformBufferGL>(*this, data, size);
}

std::unique_ptr<gfx::UniformBufferArray> Context::createUniformBufferArray() {
    return std::make_unique<UniformBufferArrayGL>();
}

// Returns null when the registry has no group of that name. Otherwise the shader is requested with
// no properties turned into uniforms and with a_pos as its first attribute.
std::shared_ptr<gfx::Shader> Context::getGenericShader(gfx::ShaderRegistry& registry,
                                                       const std::string& name) {
    const std::shared_ptr<gfx::ShaderGroup> group = registry.getShaderGroup(name);
    if (!group) {
        return nullptr;
    }
    return group->getOrCreateShader(*this, gfx::PropertiesAsUniforms{}, "a_pos");
}

std::shared_ptr<TileLayerGroup> Context::createTileLayerGroup(std::int32_t layerIndex,
                                                              std::size_t initialCapacity, std::string name) {
    return std::make_shared<TileLayerGroupGL>(layerIndex, initialCapacity, std::move(name));
}

std::shared_ptr<LayerGroup> Context::createLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity,
                                                      std::string name) {
    return std::make_shared<LayerGroupGL>(layerIndex, initialCapacity, std::move(name));
}

std::shared_ptr<gfx::Texture2D> Context::createTexture2D() {
    return std::make_shared<Texture2D>(*this);
}

std::shared_ptr<RenderTarget> Context::createRenderTarget(Size size, gfx::TextureChannelDataType type) {
    return std::make_shared<RenderTarget>(*this, size, type);
}

// Returns true only when a new buffer was made, which tells the caller that the pointer has
// changed. An existing buffer is updated in place, and persistent is then ignored.
bool Context::emplaceOrUpdateUniformBuffer(std::shared_ptr<gfx::UniformBuffer>& buffer, const void* data,
                                           std::size_t size, bool persistent) {
    if (buffer) {
        buffer->update(data, size);
        return false;
    }
    buffer = createUniformBuffer(data, size, persistent);
    return true;
}

void Context::bindGlobalUniformBuffers(gfx::RenderPass&) const {
    globalUniformBuffers_.bind();
}

// The slot index doubles as the GL binding point. Only slots that hold a buffer are reset, so the
// buffers must still be in the array when this runs.
void Context::unbindGlobalUniformBuffers(gfx::RenderPass&) const {
    for (std::size_t slot = 0; slot < gfx::UniformBufferArray::slotCount; ++slot) {
        if (globalUniformBuffers_.get(slot)) {
            platform::glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), 0);
        }
    }
}

std::unique_ptr<gfx::VertexArrayResource> Context::createVertexArray() {
    return std::make_unique<VertexArrayResource>(createVertexArrayObject());
}

// The handle owns the name from the start, so dropping the result sends it to the abandoned list
// instead of leaking it.
std::unique_ptr<VertexArray> Context::createVertexArrayObject() {
    GLuint name = 0;
    platform::glGenVertexArrays(1, &name);
    return std::make_unique<VertexArray>(UniqueVertexArray{name, *this});
}

// Only records the release under the lock. The statistics themselves are changed in
// performCleanup, so a resource may be destroyed on another thread without racing on them.
void Context::releaseBufferStats(bool indexBuffer, std::size_t size) {
    std::lock_guard lock(abandonedMutex_);
    if (indexBuffer) {
        ++released_.indexBuffers;
        released_.indexBytes += static_cast<std::int64_t>(size);
    } else {
        ++released_.vertexBuffers;
        released_.vertexBytes += static_cast<std::int64_t>(size);
    }
}

// On the context's own thread the counter drops at once. Other threads leave a note for the next
// cleanup, because the statistics are not guarded by the mutex.
void Context::releaseTextureStats() {
    if (std::this_thread::get_id() == thread_) {
        renderingStats().numActiveTextures--;
        return;
    }
    std::lock_guard lock(abandonedMutex_);
    ++released_.textures;
}

// Deletes or recycles every name given up since the last call. Cached bindings to a name are
// forgotten first, as GL may hand the same number out again. Must run with the GL context current.
void Context::performCleanup() {
    std::vector<GLuint> abandonedPrograms, abandonedShaders, abandonedBuffers, abandonedTextures,
        abandonedVertexArrays, abandonedFramebuffers, abandonedRenderbuffers;
    ReleasedObjects released;
    {
        // The lists are swapped out and the lock is dropped before any GL call, so other threads
        // can go on giving up objects meanwhile. Names added after the swap wait for the next
        // call.
        std::lock_guard lock(abandonedMutex_);
        abandonedPrograms.swap(abandonedPrograms_);
        abandonedShaders.swap(abandonedShaders_);
        abandonedBuffers.swap(abandonedBuffers_);
        abandonedTextures.swap(abandonedTextures_);
        abandonedVertexArrays.swap(abandonedVertexArrays_);
        abandonedFramebuffers.swap(abandonedFramebuffers_);
        abandonedRenderbuffers.swap(abandonedRenderbuffers_);
        released = std::exchange(released_, {});
    }
    // Settles what other threads and the buffer destructors recorded. The overall buffer count is
    // not among these; it drops further down, with the names.
    auto& stats = renderingStats();
    stats.numActiveTextures -= released.textures;
    stats.numVertexBuffers -= released.vertexBuffers;
    stats.numIndexBuffers -= released.indexBuffers;
    stats.memVertexBuffers -= static_cast<std::int32_t>(released.vertexBytes);
    stats.memIndexBuffers -= static_cast<std::int32_t>(released.indexBytes);
    stats.memBuffers -= static_cast<std::int32_t>(released.vertexBytes + released.indexBytes);
    if (!abandonedPrograms.empty()) {
        for (const GLuint name : abandonedPrograms) {
            forget(program, name);
            platform::glDeleteProgram(name);
        }
        abandonedPrograms.clear();
    }
    if (!abandonedShaders.empty()) {
        // Shaders have no cached binding to forget. One still attached to a program is kept by GL
        // until that program goes.
        for (const GLuint name : abandonedShaders) {
            platform::glDeleteShader(name);
        }
        abandonedShaders.clear();
    }
    if (!abandonedBuffers.empty()) {
        for (const GLuint name : abandonedBuffers) {
            // Vertex and index buffers share one list, so either cached binding may hold the name.
            if (!vertexBuffer.isDirty() && vertexBuffer.getCurrentValue() == name) {
                vertexBuffer.setDirty();
            } else {
                forget(globalVertexArrayState.indexBuffer, name);
            }
        }
        platform::glDeleteBuffers(static_cast<GLsizei>(abandonedBuffers.size()), abandonedBuffers.data());
        renderingStats().numBuffers -= static_cast<std::int32_t>(abandonedBuffers.size());
        abandonedBuffers.clear();
    }
    if (!abandonedTextures.empty()) {
        // Textures go back to the pool, which keeps them for reuse.
        for (const GLuint name : abandonedTextures) {
            // A texture can be bound on several units at once, so each unit's cache is checked.
            for (auto& binding : texture) {
                forget(binding, name);
            }
            texturePool_->release(name);
        }
        abandonedTextures.clear();
    }
    if (!abandonedVertexArrays.empty()) {
        // GL falls back to array 0 when the bound one is deleted, and the cache has to notice
        // that.
        for (const GLuint name : abandonedVertexArrays) {
            forget(bindVertexArray, name);
        }
        platform::glDeleteVertexArrays(static_cast<GLsizei>(abandonedVertexArrays.size()),
                                       abandonedVertexArrays.data());
        abandonedVertexArrays.clear();
    }
    if (!abandonedFramebuffers.empty()) {
        for (const GLuint name : abandonedFramebuffers) {
            forget(bindFramebuffer, name);
        }
        platform::glDeleteFramebuffers(static_cast<GLsizei>(abandonedFramebuffers.size()),
                                       abandonedFramebuffers.data());
        renderingStats().numFrameBuffers -= static_cast<std::int32_t>(abandonedFramebuffers.size());
        abandonedFramebuffers.clear();
    }
    // Needs no forgetting here, since createRenderbuffer ends with 0 bound.
    if (!abandonedRenderbuffers.empty()) {
        platform::glDeleteRenderbuffers(static_cast<GLsizei>(abandonedRenderbuffers.size()),
                                        abandonedRenderbuffers.data());
        abandonedRenderbuffers.clear();
    }
}

// Makes the next assignment of each listed state reach GL even if the value is unchanged. No GL
// call is made here. A new cached state has to be added to the list, or it can go stale in a
// shared context.
void Context::setDirtyState() {
    // The framebuffer, viewport, scissor test and renderbuffer are re-established by their
    // owners, not by this.
    activeTextureUnit.setDirty();
    for (auto& binding : texture) {
        binding.setDirty();
    }
    program.setDirty();
    vertexBuffer.setDirty();
    bindVertexArray.setDirty();
    globalVertexArrayState.setDirty();
    pixelStorePack.setDirty();
    pixelStoreUnpack.setDirty();
    stencilFunc.setDirty();
    stencilMask.setDirty();
    stencilTest.setDirty();
    stencilOp.setDirty();
    depthRange.setDirty();
    depthMask.setDirty();
    depthTest.setDirty();
    depthFunc.setDirty();
    blend.setDirty();
    blendEquation.setDirty();
    blendFunc.setDirty();
    blendColor.setDirty();
    colorMask.setDirty();
    clearDepth.setDirty();
    clearColor.setDirty();
    clearStencil.setDirty();
    lineWidth.setDirty();
    cullFace.setDirty();
    cullFaceSide.setDirty();
    cullFaceWinding.setDirty();
}

// Compiles the strings as if joined into one source. On failure the log is written, if there is
// one, and an exception leaves; the handle then gives the shader name back.
UniqueShader Context::createShader(GLenum type, const char* const* sources, std::size_t count) {
    UniqueShader shader{platform::glCreateShader(type), *this};
    // With null for the lengths, GL reads each string up to its terminating null.
    platform::glShaderSource(*shader, static_cast<GLsizei>(count), sources, nullptr);
    platform::glCompileShader(*shader);
    GLint status = 0;
    platform::glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (status != 0) {
        return shader;
    }
    const std::string log = readInfoLog(*shader, platform::glGetShaderiv, platform::glGetShaderInfoLog);
    if (!log.empty()) {
        Log::Error(Event::Shader, "Shader failed to compile: " + log);
    }
    throw std::runtime_error("shader failed to compile");
}

// Links two compiled shaders. They may be dropped afterwards, as GL keeps an attached shader alive
// for the program.
UniqueProgram Context::createProgram(GLuint vertexShader, GLuint fragmentShader, const char* firstAttribute) {
    UniqueProgram result{platform::glCreateProgram(), *this};
    platform::glAttachShader(*result, vertexShader);
    platform::glAttachShader(*result, fragmentShader);
    // Has to come before linking, since an attribute binding takes effect only at the next link.
    platform::glBindAttribLocation(*result, 0, firstAttribute);
    platform::glLinkProgram(*result);
    checkLinkStatus(*result);
    return result;
}

// Throws on a failed link after logging GL's message; a program that linked passes through
// silently.
void Context::checkLinkStatus(GLuint programName) {
    GLint status = 0;
    platform::glGetProgramiv(programName, GL_LINK_STATUS, &status);
    if (status == 1) {
        return;
    }
    const std::string log = readInfoLog(programName, platform::glGetProgramiv, platform::glGetProgramInfoLog);
    if (!log.empty()) {
        Log::Error(Event::Shader, "Program failed to link: " + log);
    }
    throw std::runtime_error("program failed to link");
}

// Attaches the texture as the only colour target and leaves the new framebuffer bound, so callers
// must bind their own target again before drawing elsewhere.
Framebuffer Context::createFramebuffer(GLuint colorTexture, Size size) {
    GLuint name = 0;
    platform::glGenFramebuffers(1, &name);
    UniqueFramebuffer framebuffer{name, *this};
    // Counted before the completeness check. If the check throws, the handle gives the name back
    // and cleanup takes the count off again, so the two stay balanced.
    renderingStats().numFrameBuffers++;
    bindFramebuffer = name;
    platform::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
    checkFramebuffer();
    return Framebuffer{size, std::move(framebuffer)};
}

// Judges the framebuffer bound right now, so it must follow the bind and the attachments.
void Context::checkFramebuffer() {
    const GLenum status = platform::glCheckFramebufferStatus(GL_FRAMEBUFFER);
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE:
        return;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        throw std::runtime_error("Couldn't create framebuffer: incomplete attachment");
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        throw std::runtime_error("Couldn't create framebuffer: incomplete missing attachment");
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
        throw std::runtime_error("Couldn't create framebuffer: incomplete dimensions");
    case GL_FRAMEBUFFER_UNSUPPORTED:
        throw std::runtime_error("Couldn't create framebuffer: unsupported");
    default:
        throw std::runtime_error("Couldn't create framebuffer: other");
    }
}

// Reads from the origin of the bound framebuffer, with four bytes per pixel for RGBA and one for
// the other format. The caller owns the returned array.
std::unique_ptr<std::uint8_t[]> Context::readFramebuffer(Size size, gfx::TexturePixelType format, bool flip) {
    const std::size_t stride = std::size_t{size.width} * (format == gfx::TexturePixelType::RGBA ? 4 : 1);
    auto data = std::make_unique<std::uint8_t[]>(stride * size.height);
    // Rows must be packed without padding to match stride. At an alignment of 4, a one-byte image
    // 3 pixels wide would take 4 bytes per row and overrun the array.
    pixelStorePack = 1;
    platform::glReadPixels(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                           toGL(format), GL_UNSIGNED_BYTE, data.get());
    // GL delivers the bottom row first; flipping puts the top row first. With height 5, rows 0 and
    // 4 and rows 1 and 3 change places, while row 2 stays.
    if (flip) {
        for (std::size_t i = 0; i < size.height / 2; ++i) {
            std::swap_ranges(data.get() + i * stride, data.get() + (i + 1) * stride,
                             data.get() + (size.height - 1 - i) * stride);
        }
    }
    return data;
}

// Allocates the storage and unbinds again, so the cache is left with 0 rather than a name that may
// later be deleted.
std::unique_ptr<gfx::RenderbufferResource> Context::createRenderbuffer(gfx::RenderbufferPixelType type,
                                                                       Size size) {
    GLuint name = 0;
    platform::glGenRenderbuffers(1, &name);
    UniqueRenderbuffer renderbuffer{name, *this};
    bindRenderbuffer = name;
    platform::glRenderbufferStorage(GL_RENDERBUFFER, toGL(type), static_cast<GLsizei>(size.width),
                                    static_cast<GLsizei>(size.height));
    bindRenderbuffer = 0;
    return std::make_unique<RenderbufferResource>(std::move(renderbuffer));
}

void Context::setDepthMode(const gfx::DepthMode& mode) {
    // GL writes no depth while the test is off. A mode that always passes but writes depth
    // therefore keeps the test on, and only one that neither rejects nor writes turns it off.
    depthTest = !(mode.func == gfx::CompareFunction::Always && mode.mask == gfx::DepthMaskType::ReadOnly);
    depthFunc = mode.func;
    depthMask = mode.mask == gfx::DepthMaskType::ReadWrite;
    depthRange = value::DepthRangeValue{mode.rangeMin, mode.rangeMax};
}

// A disabled mode switches only the test off and leaves the other stencil values as they are,
// since GL ignores them until the test is on again.
void Context::setStencilMode(const gfx::StencilMode& mode) {
    if (mode.isDisabled()) {
        stencilTest = false;
        return;
    }
    stencilTest = true;
    stencilMask = mode.writeMask;
    stencilOp = value::StencilOpValue{mode.fail, mode.depthFail, mode.pass};
    // Never and Always do not look at the stored value, so their test mask is set to 0. The
    // reference is still passed on, because a replace operation writes it.
    const bool masked = mode.func != gfx::CompareFunction::Never && mode.func != gfx::CompareFunction::Always;
    stencilFunc = value::StencilFuncValue{mode.func, mode.ref, masked ? mode.testMask : 0u};
}

// Replace means blending off, so the factors and equation are left alone. The colour mask applies
// with or without blending and is set on both paths.
void Context::setColorMode(const gfx::ColorMode& mode) {
    using Function = gfx::ColorMode::BlendFunction;
    if (mode.blendFunction == Function::Replace) {
        blend = false;
        colorMask = mode.mask;
        return;
    }
    blend = true;
    blendColor = {mode.blendColor.r, mode.blendColor.g, mode.blendColor.b, mode.blendColor.a};
    blendEquation = mode.blendFunction == Function::Add        ? BlendEquationType::Add
                    : mode.blendFunction == Function::Subtract ? BlendEquationType::Subtract
                                                               : BlendEquationType::ReverseSubtract;
    blendFunc = value::BlendFuncValue{mode.srcFactor, mode.dstFactor};
    colorMask = mode.mask;
}

// Side and winding are set even when culling is off; they have no effect until it is enabled.
void Context::setCullFaceMode(const gfx::CullFaceMode& mode) {
    cullFace = mode.enabled;
    cullFaceSide = mode.side;
    cullFaceWinding = mode.winding;
}

// Puts back a plain baseline with the caller's depth and colour modes, stencil and culling off.
// With array 0 bound, later index buffer binds do not touch another vertex array.
void Context::resetState(gfx::DepthMode depthMode, gfx::ColorMode colorMode) {
    bindVertexArray = 0;
    setDepthMode(depthMode);
    setStencilMode(gfx::StencilMode::disabled());
    setColorMode(colorMode);
    setCullFaceMode(gfx::CullFaceMode::disabled());
}

// Clears only the buffers that were given a value. glClear obeys the write masks, so each mask is
// opened first; otherwise a mask left by an earlier draw would keep old contents. The masks stay
// open afterwards.
void Context::clear(std::optional<Color> color, std::optional<float> depth,
                    std::optional<std::int32_t> stencil) {
    GLbitfield mask = 0;
    if (color) {
        clearColor = {color->r, color->g, color->b, color->a};
        colorMask = value::ColorMask::Default;
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        clearDepth = *depth;
        mask |= GL_DEPTH_BUFFER_BIT;
        depthMask = true;
    }
    if (stencil) {
        clearStencil = *stencil;
        mask |= GL_STENCIL_BUFFER_BIT;
        stencilMask = ~0u;
    }
    platform::glClear(mask);
    stats_.numFrames++;
    // Restarts with each clear, whereas draw also feeds totalDrawCalls, which is not reset here.
    stats_.numDrawCalls = 0;
}

// Unlike clear, leaves the stencil write mask as it is, so bits closed by the current mask keep
// their old values.
void Context::clearStencilBuffer(std::int32_t stencil) {
    clearStencil = stencil;
    platform::glClear(GL_STENCIL_BUFFER_BIT);
    stats_.stencilClears++;
}

// Draws from the bound vertex array with the current program, both of which the caller sets first.
// Line width is passed on for the line modes only.
void Context::draw(const gfx::DrawMode& mode, std::size_t indexOffset, std::size_t indexCount) {
    switch (mode.kind) {
    case gfx::DrawMode::Lines:
    case gfx::DrawMode::LineLoop:
    case gfx::DrawMode::LineStrip:
        lineWidth = mode.lineWidth;
        break;
    default:
        break;
    }
    // GL wants the start as a byte offset into the index buffer. Indices are 16 bits wide, so an
    // offset of 6 indices becomes 12 bytes.
    platform::glDrawElements(toGL(mode.kind), static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(indexOffset * sizeof(std::uint16_t)));
    stats_.numDrawCalls++;
    stats_.totalDrawCalls++;
}

// Looks up the debug output functions and needs a current GL context; without an extension string
// it returns and debugging stays off.
void Context::initializeExtensions(const ExtensionLookup& lookup) {
    const auto* extensionsText = reinterpret_cast<const char*>(platform::glGetString(GL_EXTENSIONS));
    if (extensionsText == nullptr) {
        return;
    }
    // Shared by the whole process: the GPU name is read and logged once, and later contexts reuse
    // the stored text.
    static std::once_flag logged;
    static std::string renderer;
    std::call_once(logged, [] {
        const auto* text = reinterpret_cast<const char*>(platform::glGetString(GL_RENDERER));
        renderer = text != nullptr ? text : "";
        Log::Info(Event::General, "GPU Identifier: " + renderer);
    });
    // ANGLE on Direct3D gets no debug output.
    if (renderer.find("ANGLE") != std::string::npos && renderer.find("Direct3D") != std::string::npos) {
        return;
    }
    const std::string extensions = extensionsText;
    // Tries the KHR extension before the ARB one. A name is looked up only if its extension is
    // listed, and a null lookup moves on to the next candidate; null comes back when both fail.
    const auto resolve = [&](const char* khr, const char* khrName, const char* arb, const char* arbName) {
        for (const auto& [extension, name] : {std::pair{khr, khrName}, std::pair{arb, arbName}}) {
            if (extensions.find(extension) != std::string::npos) {
                if (ProcAddress function = lookup(name)) {
                    return function;
                }
            }
        }
        return ProcAddress{nullptr};
    };
    auto found = std::make_unique<Debugging>();
    found->messageControl =
        resolve("GL_KHR_debug", "glDebugMessageControl", "GL_ARB_debug_output", "glDebugMessageControlARB");
    found->messageCallback =
        resolve("GL_KHR_debug", "glDebugMessageCallback", "GL_ARB_debug_output", "glDebugMessageCallbackARB");
    // Stored even if a function was not found, which is why hasDebugging tests both pointers and
    // not just the object.
    debugging_ = std::move(found);
}

bool Context::hasDebugging() const {
    return debugging_ && debugging_->messageControl != nullptr && debugging_->messageCallback != nullptr;
}

// Can be called without asking hasDebugging first, as it does nothing when the functions are
// missing.
void Context::enableDebugging() {
    if (!hasDebugging()) {
        return;
    }
    const auto control = reinterpret_cast<DebugMessageControl>(debugging_->messageControl);
    const auto callback = reinterpret_cast<DebugMessageCallback>(debugging_->messageCallback);
    // A count of 0 with no ids applies the setting to all messages of that severity. High and
    // medium are switched on and notifications off, while low severity is left at GL's own
    // setting.
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_HIGH_KHR, 0, nullptr, GL_TRUE);
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_MEDIUM_KHR, 0, nullptr, GL_TRUE);
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION_KHR, 0, nullptr, GL_FALSE);
    callback(debugCallback, nullptr);
}

} // namespace vlr::gl
