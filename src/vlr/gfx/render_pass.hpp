#pragma once

#include <vlr/util/color.hpp>

#include <cstdint>
#include <optional>

namespace vlr::gfx {

class Renderable;

struct RenderPassDescriptor {
    Renderable& renderable;
    std::optional<Color> clearColor;
    std::optional<float> clearDepth;
    std::optional<std::int32_t> clearStencil;
};

// One pass of drawing into a renderable; binding and clearing happen when it opens. Render
// thread; lives inside one command encoder.
class RenderPass {
public:
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;
    virtual ~RenderPass() = default;

    virtual void pushDebugGroup(const char* name) = 0;
    virtual void popDebugGroup() = 0;

protected:
    RenderPass() = default;
};

} // namespace vlr::gfx
