/*
 * Creates a texture that can be drawn into and read back. The constructor sets only its size,
 * format and sampling; GL storage and framebuffer come with the first bind, which isRenderable or
 * readStillImage can trigger.
 */
#include <vlr/gl/offscreen_texture.hpp>

#include <vlr/gl/context.hpp>
#include <vlr/gl/texture2d.hpp>

#include <exception>

namespace vlr::gl {

OffscreenTextureResource::OffscreenTextureResource(Context& context, Size size,
                                                   gfx::TextureChannelDataType type)
    : context_(context)
    , size_(size)
    , texture_(context.createTexture2D())
    , type_(type) {
    texture_->setSize(size);
    texture_->setFormat(gfx::TexturePixelType::RGBA, type);
    texture_->setSamplerConfiguration(
        {gfx::TextureFilterType::Linear, gfx::TextureWrapType::Clamp, gfx::TextureWrapType::Clamp});
}

// Defined here because the header only forward-declares Framebuffer, and unique_ptr needs the
// complete type to delete it.
OffscreenTextureResource::~OffscreenTextureResource() = default;

void OffscreenTextureResource::bind() {
    if (!framebuffer_) {
        auto& texture = static_cast<Texture2D&>(*texture_);
        texture.create();
        // The texture must exist before its id can be attached. If this throws, framebuffer_ stays
        // null and the next bind tries again.
        framebuffer_ =
            std::make_unique<Framebuffer>(context_.createFramebuffer(texture.getTextureID(), size_));
    } else {
        context_.bindFramebuffer = framebuffer_->framebuffer.get();
    }
    // Runs on each bind, since other passes may have left a scissor or another viewport that would
    // clip drawing here.
    context_.activeTextureUnit = 0;
    context_.scissorTest = false;
    context_.viewport = {0, 0, size_.width, size_.height};
}

PremultipliedImage OffscreenTextureResource::readStillImage() {
    if (!framebuffer_) {
        bind();
    }
    // Binds again even when the framebuffer exists, so the pixels come from this target and not
    // from the one bound last.
    context_.bindFramebuffer = framebuffer_->framebuffer.get();
    PremultipliedImage image(size_);
    auto data = context_.readFramebuffer(size_, gfx::TexturePixelType::RGBA, true);
    image.data = std::move(data);
    return image;
}

OffscreenTexture::OffscreenTexture(Context& context, Size size, gfx::TextureChannelDataType type)
    : gfx::OffscreenTexture(size, std::make_unique<OffscreenTextureResource>(context, size, type)) {}

bool OffscreenTexture::isRenderable() {
    try {
        getResource().bind();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

PremultipliedImage OffscreenTexture::readStillImage() {
    return getResource<OffscreenTextureResource>().readStillImage();
}

const std::shared_ptr<gfx::Texture2D>& OffscreenTexture::getTexture() {
    return getResource<OffscreenTextureResource>().getTexture();
}

} // namespace vlr::gl
