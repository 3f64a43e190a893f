#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/util/immutable.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace vlr {

// The walls and roofs of the extruded polygons of a fill-extrusion layer
// group in one tile.
class FillExtrusionBucket final : public Bucket {
public:
    using LayerMap = std::map<std::string, Immutable<EvaluatedLayer>>;

    // Binder positions, in property-name order.
    enum Binder : std::size_t {
        FillExtrusionBase,
        FillExtrusionColor,
        FillExtrusionHeight,
        FillExtrusionPattern
    };

    FillExtrusionBucket(const LayerMap& layers, float zoom);
    ~FillExtrusionBucket() override;

    // A feature with a polygon that cannot fit one segment (5n - 4 vertices
    // for n points) is skipped whole, with a log line.
    void addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                    const ImagePositions& patternPositions, const PatternLayerMap& patternDependencies,
                    std::size_t index, const CanonicalTileID& canonical) override;
    void updateFeatureStates(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                             const std::string& layerID, const ImagePositions& imagePositions) override;
    void upload() override { setUploaded(true); }
    bool hasData() const override { return !segments.empty(); }
    // The length of the layer's "fill-extrusion-translate".
    float getQueryRadius(const RenderLayer& layer) const override;
    static float queryRadius(const EvaluatedLayer& layer);

    std::shared_ptr<gfx::VertexVector<FillExtrusionVertex>> sharedVertices =
        std::make_shared<gfx::VertexVector<FillExtrusionVertex>>();
    gfx::VertexVector<FillExtrusionVertex>* vertices = sharedVertices.get();

    std::shared_ptr<gfx::TriangleIndexVector> sharedIndices = std::make_shared<gfx::TriangleIndexVector>();
    gfx::TriangleIndexVector* indices = sharedIndices.get();
    SegmentVector segments;

    boost::unordered_flat_map<std::string, PaintPropertyBinders> paintPropertyBinders;

private:
    LayerMap layers_;
};

} // namespace vlr
