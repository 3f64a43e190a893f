#pragma once

#include <vlr/gfx/renderable.hpp>
#include <vlr/util/image.hpp>

#include <memory>

namespace vlr::gfx {

class Texture2D;

// A texture that render targets draw into and layers then sample. Render thread.
class OffscreenTexture : public Renderable {
public:
    // Reads the pixels back, top row first.
    virtual PremultipliedImage readStillImage() = 0;
    virtual const std::shared_ptr<Texture2D>& getTexture() = 0;

protected:
    using Renderable::Renderable;
};

} // namespace vlr::gfx
