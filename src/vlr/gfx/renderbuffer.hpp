#pragma once

namespace vlr::gfx {

// A renderbuffer the backend made (depth, stencil or colour storage of a framebuffer).
class RenderbufferResource {
public:
    virtual ~RenderbufferResource() = default;
};

} // namespace vlr::gfx
