#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/util/immutable.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vlr {

// The triangulated interiors and the outlines of the polygons of a fill layer
// group in one tile, over one shared vertex vector.
class FillBucket final : public Bucket {
public:
    using LayerMap = std::map<std::string, Immutable<EvaluatedLayer>>;

    // Binder positions, in property-name order.
    enum Binder : std::size_t { FillColor, FillOpacity, FillOutlineColor, FillPattern };

    // layers: the evaluated fill layers of the group by id; zoom: the tile's
    // overscaled zoom. The overscaling does not change a fill.
    FillBucket(const LayerMap& layers, std::uint32_t overscaling, float zoom);
    ~FillBucket() override;

    // A feature with a polygon beyond 16-bit indices is skipped whole, with a
    // log line, so that its binder values stay aligned with the vertices.
    void addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                    const ImagePositions& patternPositions, const PatternLayerMap& patternDependencies,
                    std::size_t index, const CanonicalTileID& canonical) override;
    void updateFeatureStates(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                             const std::string& layerID, const ImagePositions& imagePositions) override;
    void upload() override { setUploaded(true); }
    bool hasData() const override { return !triangleSegments.empty() || !lineSegments.empty(); }
    // The length of the layer's "fill-translate".
    float getQueryRadius(const RenderLayer& layer) const override;
    static float queryRadius(const EvaluatedLayer& layer);

    std::shared_ptr<gfx::LineIndexVector> sharedLines = std::make_shared<gfx::LineIndexVector>();
    gfx::LineIndexVector* lines = sharedLines.get();
    SegmentVector lineSegments;

    std::shared_ptr<gfx::VertexVector<FillVertex>> sharedVertices =
        std::make_shared<gfx::VertexVector<FillVertex>>();
    gfx::VertexVector<FillVertex>* vertices = sharedVertices.get();

    std::shared_ptr<gfx::TriangleIndexVector> sharedTriangles = std::make_shared<gfx::TriangleIndexVector>();
    gfx::TriangleIndexVector* triangles = sharedTriangles.get();
    SegmentVector triangleSegments;

    std::map<std::string, PaintPropertyBinders> paintPropertyBinders;

private:
    LayerMap layers_;
};

} // namespace vlr
