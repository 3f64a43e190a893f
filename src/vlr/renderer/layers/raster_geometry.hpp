#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>

#include <cstddef>
#include <memory>

namespace vlr {

namespace gfx {
class Context;
class VertexAttributeArray;
} // namespace gfx

// What a raster or hillshade drawable draws: the shared tile quad, or the quads of a bucket's
// mask. Render thread; for one update.
struct RasterGeometry {
    std::shared_ptr<gfx::VertexAttributeArray> attributes;
    std::size_t vertexCount = 0;
    std::shared_ptr<gfx::IndexVectorBase> indices;
    const SegmentVector* segments = nullptr;
};

// Position and texture position, two 16-bit integers each, read from one buffer.
std::shared_ptr<gfx::VertexAttributeArray>
rasterVertexAttributes(gfx::Context& context,
                       const std::shared_ptr<gfx::VertexVector<RasterVertex>>& vertices);

} // namespace vlr
