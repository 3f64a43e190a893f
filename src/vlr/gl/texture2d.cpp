/*
 * Stores size, format and sampler settings with dirty flags, and turns them into GL calls later,
 * in create, upload or bind. Storage is never resized in place: after a change of size or format,
 * the next upload takes another name from the context's texture pool. Binding goes through the
 * context's activeTextureUnit and texture entries; create and the uploads use unit 0. Sampler
 * parameters belong to the bound texture object, so they are set only after this texture has been
 * bound.
 */
#include <vlr/gl/texture2d.hpp>

#include <vlr/gl/context.hpp>
#include <vlr/gl/enum.hpp>
#include <vlr/gl/gl_functions.hpp>

namespace vlr::gl {

Texture2D::Texture2D(Context& context)
    : context_(context) {}

Texture2D::~Texture2D() = default;

// With no texture yet the flag stays down, since upload applies the stored configuration in any
// case.
Texture2D& Texture2D::setSamplerConfiguration(const gfx::SamplerConfiguration& configuration) {
    samplerState_ = configuration;
    samplerStateDirty_ = static_cast<bool>(texture_);
    return *this;
}

Texture2D& Texture2D::setFormat(gfx::TexturePixelType format, gfx::TextureChannelDataType type) {
    if (format != pixelFormat_ || type != channelType_) {
        pixelFormat_ = format;
        channelType_ = type;
        textureStateDirty_ = true;
    }
    return *this;
}

Texture2D& Texture2D::setSize(Size size) {
    size_ = size;
    textureStateDirty_ = true;
    return *this;
}

std::size_t Texture2D::numChannels() const {
    return pixelFormat_ == gfx::TexturePixelType::RGBA ? 4 : 1;
}

// Half-float RGBA gives 2 * 4 = 8 bytes a pixel; a format other than RGBA counts as one channel.
std::size_t Texture2D::getPixelStride() const {
    std::size_t channelSize = 1;
    if (channelType_ == gfx::TextureChannelDataType::HalfFloat) {
        channelSize = 2;
    } else if (channelType_ == floatChannelType) {
        channelSize = 4;
    }
    return channelSize * numChannels();
}

std::size_t Texture2D::getDataSize() const {
    return std::size_t{size_.width} * size_.height * getPixelStride();
}

void Texture2D::acquire() {
    const GLuint name =
        context_.getTexturePool().acquire({size_.width, size_.height, pixelFormat_, channelType_});
    // The pool was asked while texture_ still held its old name, so the new name can't be the same
    // one.
    texture_ = UniqueTexture{name, context_};
}

// Changes whatever texture is bound to the active unit, so callers bind this one first. Neither
// filter reads mipmaps, so level 0 alone makes a complete texture.
void Texture2D::applySamplerConfiguration() {
    samplerStateDirty_ = false;
    const GLint filter = samplerState_.filter == gfx::TextureFilterType::Linear ? GL_LINEAR : GL_NEAREST;
    platform::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    platform::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    platform::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                              samplerState_.wrapU == gfx::TextureWrapType::Repeat ? GL_REPEAT
                                                                                  : GL_CLAMP_TO_EDGE);
    platform::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                              samplerState_.wrapV == gfx::TextureWrapType::Repeat ? GL_REPEAT
                                                                                  : GL_CLAMP_TO_EDGE);
}

void Texture2D::create() {
    acquire();
    if (textureStateDirty_) {
        textureStateDirty_ = false;
        // The pool leaves the texture bound on unit 0 only when it made it.
        context_.activeTextureUnit = 0;
        context_.texture[0] = texture_.get();
        applySamplerConfiguration();
    }
}

void Texture2D::upload(const void* pixelData, Size size) {
    // Storage is kept only when the size matches and no format or size change is pending, as after
    // setSize, create and an upload of that same size.
    if (!texture_ || textureStateDirty_ || size.isEmpty() || !(size == size_)) {
        size_ = size;
        acquire();
    }
    if (pixelData != nullptr) {
        uploadSubRegion(pixelData, size, 0, 0);
    } else {
        // Without pixels nothing has bound the texture yet, and the sampler calls below need it
        // bound.
        context_.activeTextureUnit = 0;
        context_.texture[0] = texture_.get();
    }
    textureStateDirty_ = false;
    // A pooled name can still carry its last user's parameters, so they are set even when the
    // configuration is unchanged.
    applySamplerConfiguration();
}

void Texture2D::uploadSubRegion(const void* pixelData, Size size, std::uint16_t x, std::uint16_t y) {
    context_.activeTextureUnit = 0;
    context_.texture[0] = texture_.get();
    if (samplerStateDirty_) {
        applySamplerConfiguration();
    }
    // Rows are tightly packed. With GL's default alignment of 4, a one-channel row of 3 bytes
    // would be read as 4 and shift the rows after it.
    context_.pixelStoreUnpack = 1;
    platform::glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, static_cast<GLsizei>(size.width),
                              static_cast<GLsizei>(size.height), toGL(pixelFormat_), toGL(channelType_),
                              pixelData);
    auto& stats = context_.renderingStats();
    stats.numTextureUpdates++;
    stats.textureUpdateBytes += static_cast<std::int64_t>(getPixelStride() * size.width * size.height);
}

void Texture2D::uploadPending() {
    if (!image_ || image_->size.isEmpty() || !image_->data) {
        return;
    }
    // Set before the upload, so that a change of format makes upload take matching storage.
    setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
    upload(image_->data.get(), image_->size);
    image_.reset();
}

void Texture2D::bind(std::int32_t location, std::int32_t unit) {
    if (unit < 0 || unit > 7) {
        return;
    }
    context_.activeTextureUnit = static_cast<std::uint8_t>(unit);
    context_.texture[static_cast<std::size_t>(unit)] = texture_.get();
    boundTextureUnit_ = unit;
    if (samplerStateDirty_) {
        applySamplerConfiguration();
    }
    platform::glUniform1i(location, unit);
    boundLocation_ = location;
}

// Resetting both fields to -1 makes a second call do nothing. The uniform write reaches the
// program in use, as in bind.
void Texture2D::unbind() {
    if (boundTextureUnit_ >= 0) {
        context_.activeTextureUnit = static_cast<std::uint8_t>(boundTextureUnit_);
        context_.texture[static_cast<std::size_t>(boundTextureUnit_)] = 0;
        boundTextureUnit_ = -1;
    }
    if (boundLocation_ >= 0) {
        platform::glUniform1i(boundLocation_, 0);
        boundLocation_ = -1;
    }
}

} // namespace vlr::gl
