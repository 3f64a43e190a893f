#include <vlr/tile/layout_result.hpp>

#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/tile/feature_index.hpp>

namespace vlr {

LayoutResult::~LayoutResult() {
    if (atlas) {
        atlas->removeTextures(glyphRegions, glyphTexture);
        atlas->removeTextures(imageRegions, imageTexture);
    }
}

} // namespace vlr
