#pragma once

#include <vlr/actor/scheduler.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/util/unique_identity.hpp>

#include <memory>
#include <mutex>

namespace vlr {
class ProgramParameters;
} // namespace vlr

namespace vlr::gfx {

class BackendScope;
class Context;
class Renderable;
class ShaderRegistry;

// A graphics backend the renderer draws through. Lives on the render thread; owned by the
// host's renderer object.
class RendererBackend {
public:
    virtual ~RendererBackend();

    RendererBackend(const RendererBackend&) = delete;
    RendererBackend& operator=(const RendererBackend&) = delete;

    // Made on the first call, exactly once even when threads race for it.
    Context& getContext();
    template <class T> T& getContext() { return static_cast<T&>(getContext()); }

    util::UniqueIdentity getID() const { return id_; }
    ContextMode getContextMode() const { return contextMode_; }
    const SchedulerHandle& getThreadPool() const { return threadPool_; }

    // The framebuffer the map is drawn into.
    virtual Renderable& getDefaultRenderable() = 0;
    // Registers the backend's shader groups with the registry.
    virtual void initShaders(ShaderRegistry&, const ProgramParameters&) = 0;

protected:
    explicit RendererBackend(ContextMode = ContextMode::Unique);

    virtual std::unique_ptr<Context> createContext() = 0;

    // Makes the backend's context current on the calling thread, and releases it again. Only a
    // BackendScope calls these, so that nested scopes hand the context back correctly.
    virtual void activate() = 0;
    virtual void deactivate() = 0;

    friend class BackendScope;

private:
    const util::UniqueIdentity id_;
    const ContextMode contextMode_;
    std::once_flag initialized_;
    // Declared before the context: the context's destruction runs the owner's queued jobs on it.
    SchedulerHandle threadPool_;
    std::unique_ptr<Context> context_;
};

} // namespace vlr::gfx
