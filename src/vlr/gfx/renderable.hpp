#pragma once

#include <vlr/util/size.hpp>

#include <memory>

namespace vlr::gfx {

// What a render pass draws into: the backend's framebuffer binding.
class RenderableResource {
public:
    virtual ~RenderableResource() = default;
    // Makes the renderable the target of the following drawing.
    virtual void bind() = 0;
    // Presents the renderable; may do nothing.
    virtual void swap() {}
};

// A drawing target of a known size: the default framebuffer or an offscreen texture.
class Renderable {
public:
    Renderable(const Renderable&) = delete;
    Renderable& operator=(const Renderable&) = delete;
    virtual ~Renderable() = default;

    Size getSize() const { return size_; }
    RenderableResource& getResource() const { return *resource_; }
    template <class T> T& getResource() const { return static_cast<T&>(*resource_); }

protected:
    Renderable(Size size, std::unique_ptr<RenderableResource> resource)
        : size_(size)
        , resource_(std::move(resource)) {}

    Size size_;
    std::unique_ptr<RenderableResource> resource_;
};

} // namespace vlr::gfx
