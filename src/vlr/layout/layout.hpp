#pragma once

#include <vlr/gfx/image_position.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/sprite/image_map.hpp>
#include <vlr/text/glyph.hpp>
#include <vlr/text/glyph_dependencies.hpp>
#include <vlr/util/tile_id.hpp>

namespace vlr {

class FeatureIndex;

// The per-tile layout of one layer group, for types whose buckets need more than their features:
// symbols wait for glyphs and images, patterns for their images. Owned by the tile worker, which
// builds the bucket at once for a layout without features and otherwise in the symbol phase, once
// the glyphs and images of every layout are there: shapeFeatures, then createBucket when there
// are instances.
class Layout {
public:
    virtual ~Layout() = default;

    // Builds the bucket from the layout's features, enters every feature into the feature index
    // and, when the bucket has data, the bucket into the render data under every layer id of the
    // group. Called once; the features are consumed.
    virtual void createBucket(const ImagePositions& patternPositions, FeatureIndex& featureIndex,
                              LayerRenderDataMap& renderData, bool firstLoad, bool showCollisionBoxes,
                              const CanonicalTileID& canonical) = 0;
    // Shapes and places what the glyphs and icons now allow.
    virtual void shapeFeatures(const GlyphMap& /*glyphs*/, const GlyphPositions& /*glyphPositions*/,
                               const ImageMap& /*icons*/, const ImagePositions& /*iconPositions*/) {}
    // Applies what the font faces shaped; called only when needsFaceShaping.
    virtual void applyFaceShaping(const FaceShapingResults& /*results*/) {}
    virtual bool needsFaceShaping() const { return false; }
    virtual bool hasInstances() const { return true; }
    // Whether any feature passed the filter; a layout without features gets its (empty) bucket
    // during the parse.
    virtual bool hasFeatures() const = 0;
};

} // namespace vlr
