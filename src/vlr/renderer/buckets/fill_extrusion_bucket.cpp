/*
 * Turns extruded polygons into one shared run of vertices, triangle indices and segments, with a
 * separate set of paint binders over it for each layer of the group. The constructor makes the
 * binder sets; each added feature then appends its geometry and extends the binders to the new
 * vertex count. Feature-state updates go through those same binders and vertices, while the query
 * radius is read from the layers kept at construction.
 */
#include <vlr/renderer/buckets/fill_extrusion_bucket.hpp>

#include <vlr/geometry/fill_generator.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>

namespace vlr {

namespace {

// The order of the add calls is the order of the Binder enum, whose values are positions in this
// list: base 0, color 1, height 2, pattern 3. Moving one call without the enum would make lookups
// by position reach the wrong binder.
PaintPropertyBinders makeBinders(const EvaluatedFillExtrusionLayer& layer, float zoom) {
    using namespace style;
    PaintPropertyBinders binders;
    binders.add(makePaintPropertyBinder<FillExtrusionBase>(layer.evaluated, zoom));
    binders.add(makePaintPropertyBinder<FillExtrusionColor>(layer.evaluated, zoom));
    binders.add(makePaintPropertyBinder<FillExtrusionHeight>(layer.evaluated, zoom));
    binders.add(makePatternPropertyBinder<FillExtrusionPattern>(layer.evaluated));
    return binders;
}

} // namespace

FillExtrusionBucket::FillExtrusionBucket(const LayerMap& layers, float zoom)
    : layers_(layers) {
    for (const auto& [id, layer] : layers) {
        // The cast is unchecked, so the map must hold fill-extrusion layers only.
        paintPropertyBinders.emplace(
            id, makeBinders(static_cast<const EvaluatedFillExtrusionLayer&>(*layer), zoom));
    }
}

FillExtrusionBucket::~FillExtrusionBucket() {
    sharedVertices->release();
}

void FillExtrusionBucket::addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                                     const ImagePositions& patternPositions,
                                     const PatternLayerMap& patternDependencies, std::size_t index,
                                     const CanonicalTileID& canonical) {
    // The generator appends straight to the shared vectors and can throw partway, so their sizes
    // are noted before it runs.
    const std::size_t vertexMark = vertices->elements();
    const std::size_t indexMark = indices->elements();
    const SegmentsMark segmentsMark(segments);
    try {
        generateFillExtrusionGeometry(geometry, *vertices, *indices, segments);
    } catch (const GeometryTooLongException&) {
        // With 100 vertices before the call and 140 at the throw, this cuts back to 100. Left in
        // place, the other 40 would take the paint values of the next feature.
        vertices->resize(vertexMark);
        indices->resize(indexMark);
        segmentsMark.restore(segments);
        Log::Warning(Event::General, "Skipped fill-extrusion feature " + std::to_string(index) +
                                         ": a polygon has more vertices than one draw call reaches");
        // Leaving before the binder loop is right because the feature has added no vertices that
        // need values.
        return;
    }
    for (auto& [id, binders] : paintPropertyBinders) {
        auto dependency = patternDependencies.find(id);
        // The count passed is the total after this feature, not the number it added. A layer
        // without an entry in patternDependencies passes null.
        binders.populateVertexVectors(feature, vertices->elements(), index, patternPositions,
                                      dependency == patternDependencies.end() ? nullptr : &dependency->second,
                                      canonical);
    }
}

void FillExtrusionBucket::updateFeatureStates(const LayerFeatureStates& states,
                                              const GeometryTileLayer& sourceLayer,
                                              const std::string& layerID,
                                              const ImagePositions& imagePositions) {
    updateBinderFeatureStates(paintPropertyBinders, *vertices, states, sourceLayer, layerID, imagePositions);
}

float FillExtrusionBucket::getQueryRadius(const RenderLayer& layer) const {
    auto evaluated = layers_.find(layer.baseImpl->id);
    // A layer that is not in this bucket's group adds no radius.
    return evaluated == layers_.end() ? 0.0f : queryRadius(*evaluated->second);
}

float FillExtrusionBucket::queryRadius(const EvaluatedLayer& layer) {
    const auto& translate =
        static_cast<const EvaluatedFillExtrusionLayer&>(layer).evaluated.get<style::FillExtrusionTranslate>();
    // A translation of (3, 4) gives 5.
    return std::hypot(translate[0], translate[1]);
}

} // namespace vlr
