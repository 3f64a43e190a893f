#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/buffer_resource.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/util/size.hpp>

#include <memory>
#include <optional>

namespace vlr {

namespace gfx {
class UploadPass;
} // namespace gfx

// Geometry every frame needs and that never changes (the quad of one tile in tile units), with
// the renderer's shader registry. Render thread; lives as long as the renderer.
class RenderStaticData {
public:
    explicit RenderStaticData(std::unique_ptr<gfx::ShaderRegistry> shaders);

    // Uploads the tile quad once.
    void upload(gfx::UploadPass&);

    // Fresh vectors on every call, for layers that make buffers of their own.
    static std::shared_ptr<gfx::VertexVector<FillVertex>> tileVertices();
    static std::shared_ptr<gfx::VertexVector<RasterVertex>> rasterVertices();
    static std::shared_ptr<gfx::VertexVector<FillVertex>> heatmapTextureVertices();
    static std::shared_ptr<gfx::TriangleIndexVector> quadTriangleIndices();
    static std::shared_ptr<gfx::LineIndexVector> tileLineStripIndices();
    static SegmentVector tileTriangleSegments();
    static SegmentVector tileBorderSegments();

    std::optional<gfx::VertexBuffer> tileVertexBuffer;
    std::optional<gfx::IndexBuffer> quadTriangleIndexBuffer;
    bool has3D = false;
    bool uploaded = false;
    Size backendSize;
    std::unique_ptr<gfx::ShaderRegistry> shaders;
    // One segment over the whole quad.
    SegmentVector tileSegments;
};

} // namespace vlr
