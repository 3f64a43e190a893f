#pragma once

#include <vlr/gfx/texture2d.hpp>
#include <vlr/gl/object.hpp>
#include <vlr/util/image.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vlr::gl {

class Context;

// A 2D texture whose GL name comes from the context's texture pool. Render thread; shared by
// drawables, tweakers and atlases.
class Texture2D final : public gfx::Texture2D {
public:
    explicit Texture2D(Context& context);
    ~Texture2D() override;

    Texture2D& setSamplerConfiguration(const gfx::SamplerConfiguration&) override;
    const gfx::SamplerConfiguration& getSamplerConfiguration() const override { return samplerState_; }
    Texture2D& setFormat(gfx::TexturePixelType, gfx::TextureChannelDataType) override;
    gfx::TexturePixelType getFormat() const override { return pixelFormat_; }
    gfx::TextureChannelDataType getChannelType() const { return channelType_; }
    Texture2D& setSize(Size) override;
    Size getSize() const override { return size_; }
    std::size_t getDataSize() const;
    std::size_t getPixelStride() const override;
    std::size_t numChannels() const override;

    void create() override;
    void upload(const void* pixelData, Size size) override;
    void uploadSubRegion(const void* pixelData, Size size, std::uint16_t x, std::uint16_t y) override;

    // Keeps an image to upload at the next `uploadPending`.
    void setImage(std::shared_ptr<PremultipliedImage> image) { image_ = std::move(image); }
    bool needsUpload() const { return image_ != nullptr; }
    void uploadPending();

    // Binds the texture to a unit (0 to 7) and points the sampler uniform at it.
    void bind(std::int32_t location, std::int32_t unit);
    void unbind();

    std::uint32_t getTextureID() const { return texture_.get(); }

private:
    void acquire();
    void applySamplerConfiguration();

    Context& context_;
    UniqueTexture texture_;
    gfx::SamplerConfiguration samplerState_;
    gfx::TexturePixelType pixelFormat_ = gfx::TexturePixelType::RGBA;
    gfx::TextureChannelDataType channelType_ = gfx::TextureChannelDataType::UnsignedByte;
    std::shared_ptr<PremultipliedImage> image_;
    Size size_;
    bool samplerStateDirty_ = false;
    bool textureStateDirty_ = false;
    std::int32_t boundTextureUnit_ = -1;
    std::int32_t boundLocation_ = -1;
};

} // namespace vlr::gl
