#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/util/immutable.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace vlr {

// One quad per point of the point features of a circle layer group in one
// tile; the shaders extrude the corners. The circle layout fills it.
class CircleBucket final : public Bucket {
public:
    using LayerMap = std::map<std::string, Immutable<EvaluatedLayer>>;

    // Binder positions, in property-name order.
    enum Binder : std::size_t {
        CircleBlur,
        CircleColor,
        CircleOpacity,
        CircleRadius,
        CircleStrokeColor,
        CircleStrokeOpacity,
        CircleStrokeWidth,
    };

    CircleBucket(const LayerMap& layers, MapMode mode, float zoom);
    ~CircleBucket() override;

    // The quads of the feature's points, then its binder values. A new
    // segment takes the sort key; later features may share it whatever theirs.
    void addCircleFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                          std::size_t index, const CanonicalTileID& canonical, float sortKey);
    void updateFeatureStates(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                             const std::string& layerID, const ImagePositions& imagePositions) override;
    void upload() override { setUploaded(true); }
    bool hasData() const override { return !segments.empty(); }
    float getQueryRadius(const RenderLayer& layer) const override;
    // Radius plus stroke width plus the translation, from the binders'
    // largest values where they have them, else the layer's constants.
    static float queryRadius(const EvaluatedLayer& layer, const PaintPropertyBinders* binders);

    std::shared_ptr<gfx::VertexVector<CircleVertex>> sharedVertices =
        std::make_shared<gfx::VertexVector<CircleVertex>>();
    gfx::VertexVector<CircleVertex>* vertices = sharedVertices.get();

    std::shared_ptr<gfx::TriangleIndexVector> sharedTriangles = std::make_shared<gfx::TriangleIndexVector>();
    gfx::TriangleIndexVector* triangles = sharedTriangles.get();
    SegmentVector segments;

    std::map<std::string, PaintPropertyBinders> paintPropertyBinders;

    const MapMode mode;

private:
    LayerMap layers_;
};

} // namespace vlr
