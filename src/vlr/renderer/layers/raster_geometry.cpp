/*
 * Binds one shared vertex buffer to two attribute slots with a stride of one whole vertex, so
 * nothing is copied into separate arrays.
 */
#include <vlr/renderer/layers/raster_geometry.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/vertex_attribute.hpp>

namespace vlr {

std::shared_ptr<gfx::VertexAttributeArray>
rasterVertexAttributes(gfx::Context& context,
                       const std::shared_ptr<gfx::VertexVector<RasterVertex>>& vertices) {
    auto attributes = context.createVertexAttributeArray();
    attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
        ->setSharedRawData(vertices, 0, 0, sizeof(RasterVertex), gfx::AttributeDataType::Short2);
    // The buffer and stride match slot 0; the start alone moves, to the texture position's offset
    // within the vertex.
    attributes->set(1, 1, gfx::AttributeDataType::Short2, 0)
        ->setSharedRawData(vertices, offsetof(RasterVertex, a_texture_pos), 0, sizeof(RasterVertex),
                           gfx::AttributeDataType::Short2);
    return attributes;
}

} // namespace vlr
