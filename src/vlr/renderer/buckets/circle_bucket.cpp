/*
 * Turns the points of a circle layer group into quads with per-layer paint values, and tells
 * queries how far a drawn circle reaches. The constructor makes one set of binders per layer id;
 * each added feature first grows the shared vertex vector, then every set of binders is filled up
 * to the new vertex count. Feature-state updates and the query radius find their layer again by
 * its id.
 */
#include <vlr/renderer/buckets/circle_bucket.hpp>

#include <vlr/geometry/circle_generator.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layers/circle_layer.hpp>

#include <cmath>

namespace vlr {

namespace {

// The order of these calls must match the Binder enum, because largestOr picks a binder by that
// position and reads it as a float.
PaintPropertyBinders makeBinders(const EvaluatedCircleLayer& layer, float zoom) {
    using namespace style;
    PaintPropertyBinders binders;
    binders.reserve(7);
    addPaintPropertyBinder<CircleBlur>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<CircleColor>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<CircleOpacity>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<CircleRadius>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<CircleStrokeColor>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<CircleStrokeOpacity>(binders, layer.evaluated, zoom);
    addPaintPropertyBinder<CircleStrokeWidth>(binders, layer.evaluated, zoom);
    return binders;
}

// A null set of binders, or a binder that reports no maximum, falls through to the layer's
// constant; a value that is not constant either gives the fallback.
float largestOr(const PaintPropertyBinders* binders, std::size_t binder,
                const style::ZoomEvaluatedValue<float>& evaluated, float fallback) {
    if (binders) {
        if (auto max = binders->typed<float>(binder).getMaxValue()) {
            return *max;
        }
    }
    return evaluated.constantOr(fallback);
}

// Circles bind no pattern property, so their binders get this empty map and a null dependency.
const ImagePositions noPatternPositions;

} // namespace

CircleBucket::CircleBucket(const LayerMap& layers, MapMode mode_, float zoom)
    : mode(mode_)
    , layers_(layers) {
    for (const auto& [id, layer] : layers) {
        paintPropertyBinders.emplace(id, makeBinders(static_cast<const EvaluatedCircleLayer&>(*layer), zoom));
    }
}

CircleBucket::~CircleBucket() {
    sharedVertices->release();
}

void CircleBucket::addCircleFeature(const GeometryTileFeature& feature, const GeometryCollection& geometry,
                                    std::size_t index, const CanonicalTileID& canonical, float sortKey) {
    // The quads must come first: the vertex count after them is the end up to which each layer's
    // binders write this feature's values.
    generateCircleGeometry(geometry, mode == MapMode::Continuous, sortKey, *vertices, *triangles, segments);
    for (auto& [id, binders] : paintPropertyBinders) {
        binders.populateVertexVectors(feature, vertices->elements(), index, noPatternPositions, nullptr,
                                      canonical);
    }
}

void CircleBucket::updateFeatureStates(const LayerFeatureStates& states, const GeometryTileLayer& sourceLayer,
                                       const std::string& layerID, const ImagePositions& imagePositions) {
    updateBinderFeatureStates(paintPropertyBinders, *vertices, states, sourceLayer, layerID, imagePositions);
}

float CircleBucket::getQueryRadius(const RenderLayer& layer) const {
    auto evaluated = layers_.find(layer.baseImpl->id);
    // A layer that was not in the group at construction widens the query by nothing.
    if (evaluated == layers_.end()) {
        return 0.0f;
    }
    auto binders = paintPropertyBinders.find(layer.baseImpl->id);
    return queryRadius(*evaluated->second,
                       binders == paintPropertyBinders.end() ? nullptr : &binders->second);
}

float CircleBucket::queryRadius(const EvaluatedLayer& layer, const PaintPropertyBinders* binders) {
    const auto& paint = static_cast<const EvaluatedCircleLayer&>(layer).evaluated;
    const float radius = largestOr(binders, CircleRadius, paint.get<style::CircleRadius>(), 5.0f);
    const float stroke = largestOr(binders, CircleStrokeWidth, paint.get<style::CircleStrokeWidth>(), 0.0f);
    const auto& translate = paint.get<style::CircleTranslate>();
    // A largest radius of 8, a stroke of 2 and a translation of (3, 4) give 8 + 2 + 5 = 15.
    return radius + stroke + std::hypot(translate[0], translate[1]);
}

} // namespace vlr
