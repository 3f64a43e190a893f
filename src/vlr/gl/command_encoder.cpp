/*
 * Carries a frame's uploads and render passes to GL, and keeps the buffer statistics. An upload
 * pass creates or rewrites buffers through the context's cached bindings, and a render pass binds
 * its target and clears it on construction. Buffer objects add themselves to the counters when
 * built and report their release when destroyed. The encoder's end triggers the context's cleanup,
 * which deletes what was given up in the meantime and settles the counters.
 */
#include <vlr/gl/command_encoder.hpp>

#include <vlr/gfx/renderable.hpp>
#include <vlr/gl/buffer_resource.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/enum.hpp>
#include <vlr/gl/gl_functions.hpp>

namespace vlr::gl {

// Ending the encoder is what drives the per-frame cleanup, so it must end on the render thread
// with the GL context current.
CommandEncoder::~CommandEncoder() {
    const gfx::DebugGroup<gfx::CommandEncoder> group(*this, "cleanup");
    context_.performCleanup();
}

std::unique_ptr<gfx::UploadPass> CommandEncoder::createUploadPass(const char* name, gfx::Renderable&) {
    return std::make_unique<UploadPass>(*this, name);
}

std::unique_ptr<gfx::RenderPass>
CommandEncoder::createRenderPass(const char* name, const gfx::RenderPassDescriptor& descriptor) {
    return std::make_unique<RenderPass>(*this, name, descriptor);
}

// Hands the finished image over by swapping the renderable's resource; the encoder itself holds
// back no commands that would need flushing first.
void CommandEncoder::present(gfx::Renderable& renderable) {
    renderable.getResource().swap();
}

UploadPass::UploadPass(CommandEncoder& encoder, const char* name)
    : encoder_(encoder)
    , debugGroup_(encoder, name) {}

gfx::Context& UploadPass::getContext() {
    return encoder_.getContext();
}

namespace {

// Counts updates of existing buffers only; the create methods do not call it.
void countBufferUpdate(gfx::RenderingStats& stats, std::size_t size) {
    stats.bufferUpdates++;
    stats.bufferObjUpdates++;
    stats.bufferUpdateBytes += static_cast<std::int64_t>(size);
}

} // namespace

// The unnamed last parameter, persistent, has no effect here; only the usage type shapes the
// allocation.
std::unique_ptr<gfx::VertexBufferResource>
UploadPass::createVertexBufferResource(const void* data, std::size_t size, gfx::BufferUsageType usage, bool) {
    auto& context = encoder_.getContext();
    GLuint name = 0;
    platform::glGenBuffers(1, &name);
    // Takes ownership before the upload, so the name is given back if a later step throws.
    UniqueBuffer buffer{name, context};
    // Binds the buffer through the state cache. glBufferData works on whatever is bound, so it has
    // to follow.
    context.vertexBuffer = name;
    platform::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, toGL(usage));
    return std::make_unique<VertexBufferResource>(context, std::move(buffer), size);
}

// Overwrites from the start of the buffer without resizing it. The size may be smaller than the
// allocation but not larger, as GL rejects a write past the end.
void UploadPass::updateVertexBufferResource(gfx::VertexBufferResource& resource, const void* data,
                                            std::size_t size) {
    auto& context = encoder_.getContext();
    auto& vertexResource = static_cast<VertexBufferResource&>(resource);
    context.vertexBuffer = vertexResource.getBuffer();
    platform::glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), data);
    countBufferUpdate(context.renderingStats(), size);
    context.renderingStats().vertexUpdateBytes += static_cast<std::int64_t>(size);
}

std::unique_ptr<gfx::IndexBufferResource>
UploadPass::createIndexBufferResource(const void* data, std::size_t size, gfx::BufferUsageType usage, bool) {
    auto& context = encoder_.getContext();
    GLuint name = 0;
    platform::glGenBuffers(1, &name);
    UniqueBuffer buffer{name, context};
    // The index buffer binding belongs to the bound vertex array. Without switching to array 0
    // first, the next line would replace the index buffer of whichever array was last in use.
    context.bindVertexArray = 0;
    context.globalVertexArrayState.indexBuffer = name;
    platform::glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, toGL(usage));
    return std::make_unique<IndexBufferResource>(context, std::move(buffer), size);
}

void UploadPass::updateIndexBufferResource(gfx::IndexBufferResource& resource, const void* data,
                                           std::size_t size) {
    auto& context = encoder_.getContext();
    // Array 0 again comes first, so that the update leaves other vertex arrays' index bindings
    // alone.
    context.bindVertexArray = 0;
    context.globalVertexArrayState.indexBuffer = static_cast<IndexBufferResource&>(resource).getBuffer();
    platform::glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), data);
    countBufferUpdate(context.renderingStats(), size);
    context.renderingStats().indexUpdateBytes += static_cast<std::int64_t>(size);
}

RenderPass::RenderPass(CommandEncoder& encoder, const char* name, const gfx::RenderPassDescriptor& descriptor)
    : encoder_(encoder)
    , debugGroup_(encoder, name) {
    // Must come before the clear, which acts on the framebuffer bound at that moment.
    descriptor.renderable.getResource().bind();
    const gfx::DebugGroup<gfx::CommandEncoder> group(encoder, "clear");
    encoder.getContext().clear(descriptor.clearColor, descriptor.clearDepth, descriptor.clearStencil);
}

// The byte size goes into both the overall and the vertex total; an index buffer does the same
// with its own total.
VertexBufferResource::VertexBufferResource(Context& context, UniqueBuffer buffer, std::size_t size)
    : context_(context)
    , buffer_(std::move(buffer))
    , size_(size)
    , lastUpdated_(gfx::steadyClockSeconds()) {
    auto& stats = context_.renderingStats();
    stats.totalBuffers++;
    stats.numBuffers++;
    stats.numVertexBuffers++;
    stats.memBuffers += static_cast<std::int32_t>(size_);
    stats.memVertexBuffers += static_cast<std::int32_t>(size_);
}

// Reports the size first; buffer_ is destroyed after this body and gives up its name. The counters
// drop at the context's next cleanup, not here.
VertexBufferResource::~VertexBufferResource() {
    context_.releaseBufferStats(false, size_);
}

IndexBufferResource::IndexBufferResource(Context& context, UniqueBuffer buffer, std::size_t size)
    : context_(context)
    , buffer_(std::move(buffer))
    , size_(size) {
    auto& stats = context_.renderingStats();
    stats.totalBuffers++;
    stats.numBuffers++;
    stats.numIndexBuffers++;
    stats.memBuffers += static_cast<std::int32_t>(size_);
    stats.memIndexBuffers += static_cast<std::int32_t>(size_);
}

// The flag true books the release under index buffers.
IndexBufferResource::~IndexBufferResource() {
    context_.releaseBufferStats(true, size_);
}

} // namespace vlr::gl
