#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/sprite/image_map.hpp>
#include <vlr/text/glyph.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace vlr::gfx {

class DynamicTexture;

// A rectangle a layout result holds in one of the atlas's textures.
struct TextureRegion {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t w = 0;
    std::uint16_t h = 0;
};

struct GlyphAtlasPlacement {
    GlyphPositions positions;
    std::vector<TextureRegion> regions;
    std::shared_ptr<DynamicTexture> texture;
};

struct ImageAtlasPlacement {
    ImagePositions iconPositions;
    ImagePositions patternPositions;
    std::vector<TextureRegion> regions;
    std::shared_ptr<DynamicTexture> texture;
};

// The textures that the workers of every tile place their glyphs, icons and patterns into,
// shared by them and locking itself. Only its interface exists so far: tiles and workers run
// without one.
class DynamicTextureAtlas {
public:
    DynamicTextureAtlas() = default;
    DynamicTextureAtlas(const DynamicTextureAtlas&) = delete;
    DynamicTextureAtlas& operator=(const DynamicTextureAtlas&) = delete;
    virtual ~DynamicTextureAtlas() = default;

    virtual GlyphAtlasPlacement uploadGlyphs(const GlyphMap& glyphs) = 0;
    virtual ImageAtlasPlacement uploadIconsAndPatterns(const ImageMap& icons, const ImageMap& patterns,
                                                       const ImageVersionMap& versions) = 0;
    // Gives the regions of the texture back.
    virtual void removeTextures(const std::vector<TextureRegion>& regions,
                                const std::shared_ptr<DynamicTexture>& texture) = 0;
};

} // namespace vlr::gfx
