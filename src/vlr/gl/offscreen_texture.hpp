#pragma once

#include <vlr/gfx/offscreen_texture.hpp>
#include <vlr/gfx/renderable.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/util/size.hpp>

#include <memory>
#include <optional>

namespace vlr::gl {

class Context;
class Texture2D;
struct Framebuffer;

class OffscreenTextureResource final : public gfx::RenderableResource {
public:
    OffscreenTextureResource(Context& context, Size size, gfx::TextureChannelDataType type);
    ~OffscreenTextureResource() override;

    // The first bind makes the texture and its framebuffer; throws when GL finds it incomplete.
    void bind() override;
    void swap() override {}

    PremultipliedImage readStillImage();
    const std::shared_ptr<gfx::Texture2D>& getTexture() const { return texture_; }

private:
    Context& context_;
    Size size_;
    std::shared_ptr<gfx::Texture2D> texture_;
    gfx::TextureChannelDataType type_;
    std::unique_ptr<Framebuffer> framebuffer_;
};

// A texture to draw into. Render thread; owned by its render target.
class OffscreenTexture final : public gfx::OffscreenTexture {
public:
    OffscreenTexture(Context& context, Size size, gfx::TextureChannelDataType type);

    // Whether the texture can be drawn into: binds it, and answers false when that fails.
    bool isRenderable();
    PremultipliedImage readStillImage() override;
    const std::shared_ptr<gfx::Texture2D>& getTexture() override;
};

} // namespace vlr::gl
