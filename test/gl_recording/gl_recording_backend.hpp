/*
 * Lets engine code that needs a GL backend run in tests: activating and deactivating do nothing,
 * and every extension function lookup yields null. The default renderable is an 8 by 8 target
 * whose resource keeps a reference to the backend; binding it assigns the framebuffer and viewport
 * in that backend's context state.
 */
#pragma once

#include "recording_gl.hpp"

#include <vlr/gfx/renderable.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/renderer_backend.hpp>

#include <memory>

namespace vlr::test {

// A GL backend over the recording entry points; its default renderable binds framebuffer 0.
class GLRecordingBackend final : public gl::RendererBackend {
public:
    // Handing out *this before construction has finished works because the resource only stores
    // the reference and uses it later, in bind().
    GLRecordingBackend(gfx::ContextMode mode = gfx::ContextMode::Unique)
        : gl::RendererBackend(mode)
        , renderable_(*this) {}
    ~GLRecordingBackend() override = default;

    gl::Context& context() { return getContext<gl::Context>(); }
    gfx::Renderable& getDefaultRenderable() override { return renderable_; }
    // Counts the requests so that a test can check how many were made.
    void updateAssumedState() override { assumedStateUpdates++; }

    int assumedStateUpdates = 0;

protected:
    void activate() override {}
    void deactivate() override {}
    gl::ProcAddress getExtensionFunctionPointer(const char*) override { return nullptr; }

private:
    class Resource final : public gfx::RenderableResource {
    public:
        explicit Resource(GLRecordingBackend& backend)
            : backend_(backend) {}
        void bind() override {
            backend_.context().bindFramebuffer = 0;
            backend_.context().viewport = {0, 0, 8, 8};
        }

    private:
        GLRecordingBackend& backend_;
    };
    class DefaultRenderable final : public gfx::Renderable {
    public:
        explicit DefaultRenderable(GLRecordingBackend& backend)
            : gfx::Renderable({8, 8}, std::make_unique<Resource>(backend)) {}
    };

    DefaultRenderable renderable_;
};

} // namespace vlr::test
