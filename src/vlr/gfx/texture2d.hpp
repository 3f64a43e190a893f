#pragma once

#include <vlr/gfx/types.hpp>
#include <vlr/util/size.hpp>

#include <cstddef>
#include <cstdint>

namespace vlr::gfx {

enum class TextureFilterType : std::uint8_t {
    Nearest = 0,
    Linear = 1,
};

enum class TextureWrapType : std::uint8_t {
    Clamp = 0,
    Repeat = 1,
};

struct SamplerConfiguration {
    TextureFilterType filter = TextureFilterType::Nearest;
    TextureWrapType wrapU = TextureWrapType::Clamp;
    TextureWrapType wrapV = TextureWrapType::Clamp;
    // Carried for other backends; the GL backend applies neither.
    bool maxAnisotropy = false;
    bool mipmapped = false;

    friend bool operator==(const SamplerConfiguration&, const SamplerConfiguration&) = default;
};

// A 2D texture of the backend. Render thread; shared by drawables, tweakers and atlases.
class Texture2D {
public:
    virtual ~Texture2D() = default;

    virtual Texture2D& setSamplerConfiguration(const SamplerConfiguration&) = 0;
    virtual const SamplerConfiguration& getSamplerConfiguration() const = 0;
    virtual Texture2D& setFormat(TexturePixelType, TextureChannelDataType) = 0;
    virtual TexturePixelType getFormat() const = 0;
    virtual Texture2D& setSize(Size) = 0;
    virtual Size getSize() const = 0;
    virtual std::size_t getPixelStride() const = 0;
    virtual std::size_t numChannels() const = 0;

    // Makes the backend's texture object at the set size and format, without pixels.
    virtual void create() = 0;
    // Uploads the whole texture at `size`, which becomes the texture's size.
    virtual void upload(const void* pixelData, Size size) = 0;
    virtual void uploadSubRegion(const void* pixelData, Size size, std::uint16_t x, std::uint16_t y) = 0;
};

} // namespace vlr::gfx
