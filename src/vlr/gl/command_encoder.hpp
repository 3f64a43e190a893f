/*
 * Declares the encoder and the two kinds of pass it hands out. Passes keep a reference to their
 * encoder and reach the GL context through it, so they must end before the encoder does. Binding
 * and clearing happen when a render pass is constructed, and uploads run as soon as they are
 * called.
 */
#pragma once

#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/render_pass.hpp>
#include <vlr/gfx/upload_pass.hpp>

#include <memory>

namespace vlr::gl {

class Context;

// One frame's encoder. GL runs each call at once, so the encoder only orders binding and
// clearing; its end deletes the GL objects the frame gave back. Render thread.
class CommandEncoder final : public gfx::CommandEncoder {
public:
    // Keeps only a reference; the context must outlive the encoder, whose destructor still calls
    // it.
    explicit CommandEncoder(Context& context)
        : context_(context) {}
    ~CommandEncoder() override;

    std::unique_ptr<gfx::UploadPass> createUploadPass(const char* name, gfx::Renderable&) override;
    std::unique_ptr<gfx::RenderPass> createRenderPass(const char* name,
                                                      const gfx::RenderPassDescriptor&) override;
    void present(gfx::Renderable&) override;

    // GL gets no debug groups.
    void pushDebugGroup(const char*) override {}
    void popDebugGroup() override {}

    Context& getContext() const { return context_; }

private:
    Context& context_;
};

// Creates and updates buffers on the encoder's context. It has no closing step: each call has
// already been passed to GL when it returns.
class UploadPass final : public gfx::UploadPass {
public:
    UploadPass(CommandEncoder& encoder, const char* name);

    gfx::Context& getContext() override;

    std::unique_ptr<gfx::VertexBufferResource> createVertexBufferResource(const void* data, std::size_t size,
                                                                          gfx::BufferUsageType,
                                                                          bool persistent) override;
    // The data must fit the size the buffer was created with, since updates do not reallocate.
    void updateVertexBufferResource(gfx::VertexBufferResource&, const void* data, std::size_t size) override;
    std::unique_ptr<gfx::IndexBufferResource> createIndexBufferResource(const void* data, std::size_t size,
                                                                        gfx::BufferUsageType,
                                                                        bool persistent) override;
    void updateIndexBufferResource(gfx::IndexBufferResource&, const void* data, std::size_t size) override;

    void pushDebugGroup(const char*) override {}
    void popDebugGroup() override {}

private:
    CommandEncoder& encoder_;
    // Lives as long as the pass, so the named group spans all its work. Declared after encoder_
    // and thus destroyed before it.
    gfx::DebugGroup<gfx::CommandEncoder> debugGroup_;
};

class RenderPass final : public gfx::RenderPass {
public:
    // Binds the descriptor's renderable and clears it.
    RenderPass(CommandEncoder& encoder, const char* name, const gfx::RenderPassDescriptor& descriptor);

    void pushDebugGroup(const char*) override {}
    void popDebugGroup() override {}

    CommandEncoder& getEncoder() const { return encoder_; }

private:
    // Used by callers to get from the pass to the context.
    CommandEncoder& encoder_;
    gfx::DebugGroup<gfx::CommandEncoder> debugGroup_;
};

} // namespace vlr::gl
