#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/bucket_parameters.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/util/immutable.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vlr {

// One quad per point of the point features of a heatmap layer group in one
// tile, with the radius and weight of each; the density pass extrudes the
// corners. The tile worker adds the features that pass the filter.
class HeatmapBucket final : public Bucket {
public:
    // Binder positions, in property-name order.
    enum Binder : std::size_t {
        HeatmapRadius,
        HeatmapWeight,
    };

    HeatmapBucket(const BucketParameters& parameters, const std::vector<Immutable<EvaluatedLayer>>& layers);
    ~HeatmapBucket() override;

    // Points outside the tile are dropped in every map mode: a density drawn
    // from a neighbour's point would be counted twice.
    void addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                    const ImagePositions& patternPositions, const PatternLayerMap& patternDependencies,
                    std::size_t index, const CanonicalTileID& canonical) override;
    void upload() override { setUploaded(true); }
    bool hasData() const override { return !segments.empty(); }

    std::shared_ptr<gfx::VertexVector<CircleVertex>> sharedVertices =
        std::make_shared<gfx::VertexVector<CircleVertex>>();
    gfx::VertexVector<CircleVertex>* vertices = sharedVertices.get();

    std::shared_ptr<gfx::TriangleIndexVector> sharedTriangles = std::make_shared<gfx::TriangleIndexVector>();
    gfx::TriangleIndexVector* triangles = sharedTriangles.get();
    SegmentVector segments;

    std::map<std::string, PaintPropertyBinders> paintPropertyBinders;

    const MapMode mode;
};

} // namespace vlr
