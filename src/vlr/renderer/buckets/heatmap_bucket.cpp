/*
 * Writes quads for the points of a heatmap layer group into one shared vertex vector and fills
 * each layer's radius and weight binders to match. The binders are made in the constructor, so
 * adding a feature only appends geometry and then extends them to the new vertex count.
 */
#include <vlr/renderer/buckets/heatmap_bucket.hpp>

#include <vlr/geometry/circle_generator.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>

namespace vlr {

namespace {

// Radius goes in at position 0 and weight at 1, as in the Binder enum.
PaintPropertyBinders makeBinders(const EvaluatedHeatmapLayer& layer, float zoom) {
    using namespace style;
    PaintPropertyBinders binders;
    binders.add(makePaintPropertyBinder<HeatmapRadius>(layer.evaluated, zoom));
    binders.add(makePaintPropertyBinder<HeatmapWeight>(layer.evaluated, zoom));
    return binders;
}

// Stands in for the image positions that the binder call requires, since neither binder here is a
// pattern.
const ImagePositions noPatternPositions;

} // namespace

HeatmapBucket::HeatmapBucket(const BucketParameters& parameters,
                             const std::vector<Immutable<EvaluatedLayer>>& layers)
    : mode(parameters.mode) {
    const auto zoom = static_cast<float>(parameters.tileID.overscaledZ);
    for (const auto& layer : layers) {
        paintPropertyBinders.emplace(layer->layerImpl->id,
                                     makeBinders(static_cast<const EvaluatedHeatmapLayer&>(*layer), zoom));
    }
}

HeatmapBucket::~HeatmapBucket() {
    sharedVertices->release();
}

void HeatmapBucket::addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                               const ImagePositions&, const PatternLayerMap&, std::size_t index,
                               const CanonicalTileID& canonical) {
    // The flag is a literal instead of being worked out from mode, which keeps the dropping of
    // outside points the same in every mode.
    generateCircleGeometry(geometry, true, 0.0f, *vertices, *triangles, segments);
    for (auto& [id, binders] : paintPropertyBinders) {
        binders.populateVertexVectors(feature, vertices->elements(), index, noPatternPositions, nullptr,
                                      canonical);
    }
}

} // namespace vlr
