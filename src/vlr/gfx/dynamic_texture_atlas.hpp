#pragma once

#include <vlr/gfx/dynamic_texture.hpp>
#include <vlr/gfx/image_position.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/sprite/image_map.hpp>
#include <vlr/text/glyph.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vlr::gfx {

class Context;

// Where one tile's glyphs went, with the regions it holds for them.
struct GlyphAtlas {
    GlyphPositions glyphPositions;
    std::vector<TextureHandle> textureHandles;
    std::shared_ptr<DynamicTexture> dynamicTexture;
};

// Where one tile's icons and patterns went, with the regions it holds for them.
struct ImageAtlas {
    ImagePositions iconPositions;
    ImagePositions patternPositions;
    std::vector<TextureHandle> textureHandles;
    std::shared_ptr<DynamicTexture> dynamicTexture;
};

// The textures that the workers of every tile place their glyphs, icons and patterns into: each
// tile's whole set of glyphs, or of images, goes into one texture, an existing one when it has room,
// else a new one twice as large as the last tried, from 512 × 512 up to the largest texture the
// backend takes. What does not fit even there is left without a position (and drawn without), and
// said once. Equal content shares one region across tiles. Worker threads place and release under
// the atlas's mutex, then a texture's; the render thread uploads each texture under its own. Owned
// by the renderer, shared with the tiles made while it was current.
class DynamicTextureAtlas {
public:
    static constexpr std::uint32_t firstTextureSize = 512;

    // The largest side the backend takes, read on the render thread beforehand (the workers have no
    // GL context); positions are 16-bit, so no texture passes 65535 either. 0, when the backend
    // could not say, stands for the 2048 every GL ES 3 device takes.
    DynamicTextureAtlas(Context& context, std::uint32_t maxTextureSize);
    DynamicTextureAtlas(const DynamicTextureAtlas&) = delete;
    DynamicTextureAtlas& operator=(const DynamicTextureAtlas&) = delete;

    GlyphAtlas uploadGlyphs(const GlyphMap& glyphs);
    ImageAtlas uploadIconsAndPatterns(const ImageMap& icons, const ImageMap& patterns,
                                      const ImageVersionMap& versions);
    // Gives a tile's regions back; a texture left without regions leaves the atlas.
    void removeTextures(const std::vector<TextureHandle>& handles,
                        const std::shared_ptr<DynamicTexture>& texture);

    std::uint32_t getMaxTextureSize() const { return maxTextureSize_; }
    // The textures in the order they were made.
    std::vector<std::shared_ptr<DynamicTexture>> getTextures() const;

private:
    // One handle per request, in their order; empty ones did not fit.
    using Reservation = std::vector<std::optional<TextureHandle>>;

    // The texture that takes every request, or (with what fits of them) a new one of the largest
    // size; the caller holds the mutex.
    std::pair<std::shared_ptr<DynamicTexture>, Reservation>
    place(const std::vector<TextureRegionRequest>& requests, TexturePixelType format, const char* what);
    const std::shared_ptr<DynamicTexture>& placeholder(TexturePixelType format);

    Context& context_;
    const std::uint32_t maxTextureSize_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<DynamicTexture>> dynamicTextures_;
    std::map<TexturePixelType, std::shared_ptr<DynamicTexture>> placeholders_;
    bool reportedOverflow_ = false;
};

} // namespace vlr::gfx
