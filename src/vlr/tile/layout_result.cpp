/*
 * Hands the glyph and image regions back to the atlas, if there is one, before the members go.
 */
#include <vlr/tile/layout_result.hpp>

#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/tile/feature_index.hpp>

namespace vlr {

LayoutResult::~LayoutResult() {
    if (atlas) {
        atlas->removeTextures(glyphTextureHandles, glyphTexture);
        atlas->removeTextures(imageTextureHandles, imageTexture);
    }
}

} // namespace vlr
