#pragma once

#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/gfx/image_position.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/text/glyph.hpp>

#include <memory>
#include <vector>

namespace vlr {

class FeatureIndex;

// What one layout of a tile's worker hands to the tile: the buckets under every layer id of
// their groups, the feature index, and where the glyphs, icons and patterns sit in the atlas.
// Shared once sent; only the render thread adjusts it afterwards. The regions go back to the
// atlas with the last reference.
struct LayoutResult {
    LayoutResult() = default;
    LayoutResult(const LayoutResult&) = delete;
    LayoutResult& operator=(const LayoutResult&) = delete;
    ~LayoutResult();

    LayerRenderDataMap layerRenderData;
    std::shared_ptr<FeatureIndex> featureIndex;
    GlyphPositions glyphPositions;
    std::vector<gfx::TextureHandle> glyphTextureHandles;
    std::shared_ptr<gfx::DynamicTexture> glyphTexture;
    ImagePositions iconPositions;
    ImagePositions patternPositions;
    std::vector<gfx::TextureHandle> imageTextureHandles;
    std::shared_ptr<gfx::DynamicTexture> imageTexture;
    std::shared_ptr<gfx::DynamicTextureAtlas> atlas;
};

} // namespace vlr
