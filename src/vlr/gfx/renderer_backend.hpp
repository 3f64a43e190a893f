#pragma once

namespace vlr::gfx {

class BackendScope;

// A graphics backend the renderer draws through. Lives on the render thread.
class RendererBackend {
public:
    virtual ~RendererBackend() = default;

    RendererBackend(const RendererBackend&) = delete;
    RendererBackend& operator=(const RendererBackend&) = delete;

protected:
    RendererBackend() = default;

    // Makes the backend's context current on the calling thread, and releases it again. Only a
    // BackendScope calls these, so that nested scopes hand the context back correctly.
    virtual void activate() = 0;
    virtual void deactivate() = 0;

    friend class BackendScope;
};

} // namespace vlr::gfx
