/*
 * Builds the constant corners and indices of a tile quad and puts one copy of them into GPU
 * buffers. The static builders hand out fresh data, and upload sends two of them, the fill corners
 * and the triangle indices, through the pass it is given. The vertex builders share one corner
 * order, which the index lists and segment counts rely on, so a change to that order has to be
 * carried through all of them.
 */
#include <vlr/gfx/upload_pass.hpp>
#include <vlr/renderer/render_static_data.hpp>

namespace vlr {

namespace {
// RenderTile::translatedMatrix spells out the same 8192, so the two must change together.
constexpr std::int16_t extent = 8192;

SegmentVector oneSegment(std::size_t vertices, std::size_t indices) {
    SegmentVector segments;
    segments.push_back(Segment{0, 0, vertices, indices, 0, {}});
    return segments;
}

// Gives the bytes behind a vertex vector, the size that the resource upload needs.
template <class Vector> std::size_t byteSize(const Vector& vector) {
    return vector.getRawCount() * vector.getRawSize();
}
} // namespace

RenderStaticData::RenderStaticData(std::unique_ptr<gfx::ShaderRegistry> shaders_)
    : shaders(std::move(shaders_))
    , tileSegments(tileTriangleSegments()) {}

// Later calls return at once. The flag is set last, so an upload that throws midway is done again
// in full by the next call.
void RenderStaticData::upload(gfx::UploadPass& uploadPass) {
    if (uploaded) {
        return;
    }
    const auto vertices = tileVertices();
    const auto vertexBytes = byteSize(*vertices);
    tileVertexBuffer =
        gfx::VertexBuffer{vertexBytes / sizeof(FillVertex),
                          uploadPass.createVertexBufferResource(vertices->getRawData(), vertexBytes,
                                                                gfx::BufferUsageType::StaticDraw, false)};
    const auto indices = quadTriangleIndices();
    // Two triangles make 6 indices, 12 bytes at 16 bits each.
    const auto indexBytes = indices->elements() * sizeof(std::uint16_t);
    quadTriangleIndexBuffer = gfx::IndexBuffer{
        indices->elements(), uploadPass.createIndexBufferResource(indices->data(), indexBytes,
                                                                  gfx::BufferUsageType::StaticDraw, false)};
    uploaded = true;
}

std::shared_ptr<gfx::VertexVector<FillVertex>> RenderStaticData::tileVertices() {
    auto result = std::make_shared<gfx::VertexVector<FillVertex>>();
    result->emplace_back(FillVertex{{0, 0}});
    result->emplace_back(FillVertex{{extent, 0}});
    result->emplace_back(FillVertex{{0, extent}});
    result->emplace_back(FillVertex{{extent, extent}});
    return result;
}

// The second pair repeats the position, so it too runs from 0 to 8192 and not from 0 to 1.
std::shared_ptr<gfx::VertexVector<RasterVertex>> RenderStaticData::rasterVertices() {
    auto result = std::make_shared<gfx::VertexVector<RasterVertex>>();
    result->emplace_back(RasterVertex{{0, 0}, {0, 0}});
    result->emplace_back(RasterVertex{{extent, 0}, {extent, 0}});
    result->emplace_back(RasterVertex{{0, extent}, {0, extent}});
    result->emplace_back(RasterVertex{{extent, extent}, {extent, extent}});
    return result;
}

// A unit square instead of tile units. The corners keep the order of the tile quad, so
// quadTriangleIndices fits here as well.
std::shared_ptr<gfx::VertexVector<FillVertex>> RenderStaticData::heatmapTextureVertices() {
    auto result = std::make_shared<gfx::VertexVector<FillVertex>>();
    result->emplace_back(FillVertex{{0, 0}});
    result->emplace_back(FillVertex{{1, 0}});
    result->emplace_back(FillVertex{{0, 1}});
    result->emplace_back(FillVertex{{1, 1}});
    return result;
}

// The triangles share the diagonal between corners 1 and 2, and both wind the same way, so face
// culling would treat them alike.
std::shared_ptr<gfx::TriangleIndexVector> RenderStaticData::quadTriangleIndices() {
    auto result = std::make_shared<gfx::TriangleIndexVector>();
    result->emplace_back(0, 1, 2);
    result->emplace_back(1, 3, 2);
    return result;
}

std::shared_ptr<gfx::LineIndexVector> RenderStaticData::tileLineStripIndices() {
    // 0, 1, 3, 2 and back to 0: the vector takes pairs, and growing it appends the closing 0.
    auto result = std::make_shared<gfx::LineIndexVector>();
    result->emplace_back(0, 1);
    result->emplace_back(3, 2);
    result->resize(5);
    return result;
}

SegmentVector RenderStaticData::tileTriangleSegments() {
    return oneSegment(4, 6);
}

// Five indices for four corners, because the strip ends on the corner it began with. The count
// must equal the size tileLineStripIndices resizes to.
SegmentVector RenderStaticData::tileBorderSegments() {
    return oneSegment(4, 5);
}

} // namespace vlr
