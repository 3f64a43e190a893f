/*
 * Builds one textured quad for each part of a tile's mask, replacing the previous geometry
 * whenever the mask changes. A mask of the whole tile leaves the bucket without segments of its
 * own.
 */
#include <vlr/renderer/buckets/masked_tile_bucket.hpp>

#include <cstdint>

namespace vlr {

void MaskedTileBucket::setMask(TileMask&& mask) {
    // An equal mask keeps the present geometry and its uploaded state.
    if (mask == mask_) {
        return;
    }
    mask_ = std::move(mask);
    // Clearing comes before the whole-tile return, so that quads of an earlier mask do not survive
    // it.
    clear();
    if (mask_ == TileMask{CanonicalTileID(0, 0, 0)}) {
        return;
    }
    segments.push_back(Segment{0, 0, 0, 0, 0, {}});
    for (const CanonicalTileID& part : mask_) {
        // Parts deeper than 13 levels are smaller than a tile unit and vanish.
        const std::int32_t size = 8192 >> (part.z % 32);
        // A part at z 1, x 1, y 0 has size 4096 and spans (4096, 0) to (8192, 4096).
        const auto x = static_cast<std::int16_t>(std::int32_t(part.x) * size);
        const auto y = static_cast<std::int16_t>(std::int32_t(part.y) * size);
        const auto x2 = static_cast<std::int16_t>(x + size);
        const auto y2 = static_cast<std::int16_t>(y + size);
        Segment& segment = segmentFor(segments, 4, vertices->elements(), triangles->elements());
        // Indices count from the segment's first vertex, so k is read before vertexLength grows.
        const auto k = static_cast<std::uint16_t>(segment.vertexLength);
        vertices->emplace_back(RasterVertex{{x, y}, {x, y}});
        vertices->emplace_back(RasterVertex{{x2, y}, {x2, y}});
        vertices->emplace_back(RasterVertex{{x, y2}, {x, y2}});
        vertices->emplace_back(RasterVertex{{x2, y2}, {x2, y2}});
        triangles->emplace_back(k, k + 1, k + 2);
        triangles->emplace_back(k + 1, k + 2, k + 3);
        segment.vertexLength += 4;
        segment.indexLength += 6;
    }
    vertices->stampIfDirty();
}

// Dropping the index buffer and the uploaded flag makes the new geometry go up again.
void MaskedTileBucket::clear() {
    segments.clear();
    vertices->resize(0);
    vertices->stampIfDirty();
    triangles->resize(0);
    triangles->setDirty();
    triangles->backendBuffer.reset();
    setUploaded(false);
}

} // namespace vlr
