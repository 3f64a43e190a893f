/*
 * Builds the triangles and outline lines of a fill layer group over one shared vertex vector, and
 * keeps each layer's paint values in step with those vertices. A feature goes in whole or not at
 * all: addFeature notes the sizes of all the vectors, generates the geometry, and only then lets
 * the binders write. Feature-state updates and the query radius find their layer by id in the maps
 * filled at construction.
 */
#include <vlr/renderer/buckets/fill_bucket.hpp>

#include <vlr/geometry/fill_generator.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>

namespace vlr {

namespace {

// One binder per data-driven fill property; the pattern's binder alone is made without the zoom.
PaintPropertyBinders makeBinders(const EvaluatedFillLayer& layer, float zoom) {
    using namespace style;
    PaintPropertyBinders binders;
    binders.reserve(4);
    addPaintPropertyBinder<FillColor>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<FillOpacity>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<FillOutlineColor>(binders, layer.evaluated, zoom);
    addPatternPropertyBinder<FillPattern>(binders, layer.evaluated);
    return binders;
}

} // namespace

FillBucket::FillBucket(const LayerMap& layers, std::uint32_t /*overscaling*/, float zoom)
    : layers_(layers) {
    for (const auto& [id, layer] : layers) {
        paintPropertyBinders.emplace(id, makeBinders(static_cast<const EvaluatedFillLayer&>(*layer), zoom));
    }
}

FillBucket::~FillBucket() {
    sharedVertices->release();
}

void FillBucket::addFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                            const ImagePositions& patternPositions,
                            const PatternLayerMap& patternDependencies, std::size_t index,
                            const CanonicalTileID& canonical) {
    // These marks must be taken before generation, because they are the state the catch block
    // returns to.
    const std::size_t vertexMark = vertices->elements();
    const std::size_t triangleMark = triangles->elements();
    const std::size_t lineMark = lines->elements();
    const SegmentsMark triangleSegmentsMark(triangleSegments);
    const SegmentsMark lineSegmentsMark(lineSegments);
    try {
        generateFillGeometry(geometry, *vertices, *triangles, triangleSegments, *lines, lineSegments);
    } catch (const gfx::GeometryTooLongException&) {
        // The generator may have appended part of the feature before it threw. Left in place,
        // those vertices would be counted into the range that the binders fill for the next
        // feature, giving them its values.
        vertices->resize(vertexMark);
        triangles->resize(triangleMark);
        lines->resize(lineMark);
        triangleSegmentsMark.restore(triangleSegments);
        lineSegmentsMark.restore(lineSegments);
        Log::Warning(Event::General, "Skipped fill feature " + std::to_string(index) +
                                         ": a polygon has more vertices than one draw call reaches");
        // Returning here keeps the binders aligned: they have written nothing for this feature
        // yet, so the restored vertex count still matches theirs.
        return;
    }
    for (auto& [id, binders] : paintPropertyBinders) {
        // A layer with no entry for this feature passes null, while the other layers of the group
        // still get their own dependencies.
        auto dependency = patternDependencies.find(id);
        binders.populateVertexVectors(feature, vertices->elements(), index, patternPositions,
                                      dependency == patternDependencies.end() ? nullptr : &dependency->second,
                                      canonical);
    }
}

void FillBucket::updateFeatureStates(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                                     const std::string& layerID, const ImagePositions& imagePositions) {
    updateBinderFeatureStates(paintPropertyBinders, *vertices, states, sourceLayer, layerID, imagePositions);
}

float FillBucket::getQueryRadius(const RenderLayer& layer) const {
    auto evaluated = layers_.find(layer.baseImpl->id);
    // A layer unknown to this bucket adds no distance.
    return evaluated == layers_.end() ? 0.0f : queryRadius(*evaluated->second);
}

float FillBucket::queryRadius(const EvaluatedLayer& layer) {
    const auto& translate =
        static_cast<const EvaluatedFillLayer&>(layer).evaluated.get<style::FillTranslate>();
    // Only the translation moves a fill beyond its geometry here, so no binder is consulted: (3,
    // 4) gives a radius of 5.
    return std::hypot(translate[0], translate[1]);
}

} // namespace vlr
