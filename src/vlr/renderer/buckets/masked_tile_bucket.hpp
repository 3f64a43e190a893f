#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/tile/tile_mask.hpp>

#include <memory>

namespace vlr {

// The base of the buckets that carry one image per tile (raster images, elevation data): the
// parts of the tile drawn while children cover the rest, as quads of their own. A whole tile has
// no geometry here; the render side draws the shared tile quad for it. Built on a worker, then
// changed on the render thread only.
class MaskedTileBucket : public Bucket {
public:
    // Rebuilds the quads unless the mask is the one held.
    void setMask(TileMask&& mask);
    // Drops the quads, not the mask.
    void clear();

    const TileMask& getMask() const { return mask_; }
    // Own geometry to draw instead of the tile quad.
    bool hasOwnGeometry() const { return !vertices->empty() && !triangles->empty() && !segments.empty(); }

    std::shared_ptr<gfx::VertexVector<RasterVertex>> sharedVertices =
        std::make_shared<gfx::VertexVector<RasterVertex>>();
    gfx::VertexVector<RasterVertex>* vertices = sharedVertices.get();
    std::shared_ptr<gfx::TriangleIndexVector> sharedTriangles = std::make_shared<gfx::TriangleIndexVector>();
    gfx::TriangleIndexVector* triangles = sharedTriangles.get();
    SegmentVector segments;

protected:
    MaskedTileBucket() = default;

private:
    TileMask mask_{CanonicalTileID(0, 0, 0)};
};

} // namespace vlr
