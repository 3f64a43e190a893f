#pragma once

#include <vlr/gfx/render_pass.hpp>
#include <vlr/gfx/upload_pass.hpp>

#include <memory>

namespace vlr::gfx {

class Renderable;

// Records one frame's work. Render thread; the frame renderer owns it for the frame.
class CommandEncoder {
public:
    CommandEncoder(const CommandEncoder&) = delete;
    CommandEncoder& operator=(const CommandEncoder&) = delete;
    virtual ~CommandEncoder() = default;

    virtual std::unique_ptr<UploadPass> createUploadPass(const char* name, Renderable&) = 0;
    virtual std::unique_ptr<RenderPass> createRenderPass(const char* name, const RenderPassDescriptor&) = 0;
    virtual void present(Renderable&) = 0;

    virtual void pushDebugGroup(const char* name) = 0;
    virtual void popDebugGroup() = 0;

protected:
    CommandEncoder() = default;
};

// Keeps a debug group open on an encoder or pass for the scope's duration.
template <class Target> class DebugGroup {
public:
    DebugGroup(Target& target, const char* name)
        : target_(target) {
        target_.pushDebugGroup(name);
    }
    ~DebugGroup() { target_.popDebugGroup(); }
    DebugGroup(const DebugGroup&) = delete;
    DebugGroup& operator=(const DebugGroup&) = delete;

private:
    Target& target_;
};

} // namespace vlr::gfx
