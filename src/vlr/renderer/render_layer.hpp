#pragma once

namespace vlr {

// The render side of one style layer; each layer type's render layer derives from it. Render
// thread only.
class RenderLayer {
public:
    RenderLayer() = default;
    RenderLayer(const RenderLayer&) = delete;
    RenderLayer& operator=(const RenderLayer&) = delete;
    virtual ~RenderLayer() = default;
};

} // namespace vlr
