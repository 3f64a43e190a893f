#pragma once

#include <vlr/geometry/line_generator.hpp>
#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/renderer/buckets/paint_property_binder.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/util/immutable.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vlr {

// The bands of the lines of a line layer group in one tile: the lines of line
// features and the rings of polygon features.
class LineBucket final : public Bucket {
public:
    using LayerMap = std::map<std::string, Immutable<EvaluatedLayer>>;
    using EvaluatedLayout = style::LineLayoutProperties::Evaluated;

    // Binder positions, in property-name order; the floor width is the
    // "line-width" that joins and caps are built with.
    enum Binder : std::size_t {
        LineBlur,
        LineColor,
        LineFloorWidth,
        LineGapWidth,
        LineOffset,
        LineOpacity,
        LinePattern,
        LineWidth,
    };

    // layout: the leader's layout at the tile zoom; zoom: the tile's
    // overscaled zoom; overscaling: 2 to the power of the overscaled zoom minus
    // the canonical one.
    LineBucket(EvaluatedLayout layout, const LayerMap& layers, std::uint32_t overscaling, float zoom);
    ~LineBucket() override;

    void addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                    const ImagePositions& patternPositions, const PatternLayerMap& patternDependencies,
                    std::size_t index, const CanonicalTileID& canonical) override;
    // One line of the feature.
    void addGeometry(const GeometryCoordinates& line, const GeometryTileFeature& feature,
                     const CanonicalTileID& canonical);
    void updateFeatureStates(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                             const std::string& layerID, const ImagePositions& imagePositions) override;
    void upload() override { setUploaded(true); }
    bool hasData() const override { return !segments.empty(); }
    float getQueryRadius(const RenderLayer& layer) const override;
    // Offset plus half the drawn width plus the translation, from the binders'
    // largest values where they have them, else the layer's constants.
    static float queryRadius(const EvaluatedLayer& layer, const PaintPropertyBinders* binders);

    // The generator options of one line of the feature: its type, join and
    // caps, and the line clip when the feature carries both clip properties.
    PolylineGeneratorOptions optionsFor(const GeometryCoordinates& line, std::size_t first, std::size_t len,
                                        const GeometryTileFeature& feature,
                                        const CanonicalTileID& canonical) const;

    const EvaluatedLayout layout;

    std::shared_ptr<gfx::VertexVector<LineVertex>> sharedVertices =
        std::make_shared<gfx::VertexVector<LineVertex>>();
    gfx::VertexVector<LineVertex>* vertices = sharedVertices.get();

    std::shared_ptr<gfx::TriangleIndexVector> sharedTriangles = std::make_shared<gfx::TriangleIndexVector>();
    gfx::TriangleIndexVector* triangles = sharedTriangles.get();
    SegmentVector segments;

    std::map<std::string, PaintPropertyBinders> paintPropertyBinders;

    const float zoom;
    const std::uint32_t overscaling;

private:
    // What optionsFor gives every line of the feature; a clip's total is left 0.
    PolylineGeneratorOptions featureOptions(const GeometryTileFeature& feature,
                                            const CanonicalTileID& canonical) const;
    void addGeometry(const GeometryCoordinates& line, const PolylineGeneratorOptions& featureOptions);
    void generate(const GeometryCoordinates& line, std::size_t first, std::size_t len,
                  const PolylineGeneratorOptions& options);

    LayerMap layers_;
};

} // namespace vlr
