#pragma once

#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/image_position.hpp>
#include <vlr/util/tile_id.hpp>

namespace vlr {

class FeatureIndex;

// The per-tile layout of one layer group, for types whose buckets need more than their features:
// symbols wait for glyphs and images, patterns for their images. Owned by the tile worker.
//
// The operations that take the tile's atlases, glyphs and render data are declared with those
// types.
class Layout {
public:
    virtual ~Layout() = default;

    // Builds the bucket from the layout's features, enters every feature into the feature index
    // and, when the bucket has data, the bucket into the render data under every layer id of the
    // group. Called once; the features are consumed.
    virtual void createBucket(const ImagePositions& patternPositions, FeatureIndex& featureIndex,
                              LayerRenderDataMap& renderData, bool firstLoad, bool showCollisionBoxes,
                              const CanonicalTileID& canonical) = 0;
    virtual bool needsFinalizeSymbols() { return false; }
    virtual bool hasSymbolInstances() const { return true; }
    virtual bool hasDependencies() const = 0;
};

} // namespace vlr
