/*
 * Supplies the bucket tests with their input: style layers evaluated at a fixed zoom, and features
 * with simple geometry. A test builds rings with circleRing or squareRing, wraps them with
 * stubFeature, and either passes the feature straight to a bucket or puts it in a StubLayer for a
 * layout to read. The evaluated template turns a style layer into the immutable properties that
 * buckets and layouts take.
 */
#pragma once

#include "style/model/layers/layer_test_util.hpp"
#include "support/stub_feature.hpp"

#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vlr::test {

// The layer as its render layer evaluates it at the zoom, without transitions.
template <class EvaluatedT, class LayerT>
Immutable<EvaluatedLayer> evaluated(const LayerT& layer, float zoom) {
    // The cast is unchecked, so LayerT must be the layer's concrete type. The result shares this
    // impl with the layer.
    auto impl = std::static_pointer_cast<const typename LayerT::Impl>(layer.baseImpl);
    auto transitioning = layer.impl().paint.untransitioned();
    const EvaluationParameters parameters(zoom);
    // The evaluated types differ in what they are built from: line layers go through
    // style::evaluate, circle, heatmap and symbol layers take no crossfade, and the rest get a
    // default one. A layer type not named here falls into the last branch.
    if constexpr (std::is_same_v<LayerT, style::LineLayer>) {
        return std::make_shared<const EvaluatedT>(impl, style::evaluate(transitioning, parameters),
                                                  CrossfadeParameters{});
    } else if constexpr (std::is_same_v<LayerT, style::CircleLayer> ||
                         std::is_same_v<LayerT, style::HeatmapLayer> ||
                         std::is_same_v<LayerT, style::SymbolLayer>) {
        return std::make_shared<const EvaluatedT>(impl, transitioning.evaluate(parameters));
    } else {
        return std::make_shared<const EvaluatedT>(impl, transitioning.evaluate(parameters),
                                                  CrossfadeParameters{});
    }
}

// A source layer of features made by the test, handed out as fresh copies.
class StubLayer final : public GeometryTileLayer {
public:
    std::size_t featureCount() const override { return features.size(); }
    std::unique_ptr<GeometryTileFeature> getFeature(std::size_t index) const override {
        // An index past the end gives null instead of reading outside the vector.
        if (index >= features.size()) {
            return nullptr;
        }
        return std::make_unique<StubFeature>(features[index]);
    }
    std::string getName() const override { return name; }

    std::string name = "layer";
    std::vector<StubFeature> features;
};

inline StubFeature stubFeature(FeatureType type, GeometryCollection geometry, PropertyMap properties = {},
                               FeatureIdentifier id = NullValue{}) {
    StubFeature feature;
    feature.type = type;
    feature.geometries = std::move(geometry);
    feature.properties = std::move(properties);
    feature.id = std::move(id);
    return feature;
}

// A closed ring of n points (the first repeated last) around a circle of
// radius 30000, in the given winding.
inline GeometryCoordinates circleRing(std::size_t n, bool clockwise = true) {
    GeometryCoordinates ring;
    // Lays n - 1 distinct points before the closing one, so n must be at least 2. circleRing(5)
    // gives (30000, 0), (0, -30000), (-30000, 0), (0, 30000) and (30000, 0) again. Even with
    // 65,535 points neighbours lie about 2.9 units apart, so rounding does not merge them.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double a =
            (clockwise ? -2 : 2) * 3.141592653589793 * static_cast<double>(i) / static_cast<double>(n - 1);
        ring.emplace_back(static_cast<std::int16_t>(std::lround(30000 * std::cos(a))),
                          static_cast<std::int16_t>(std::lround(30000 * std::sin(a))));
    }
    ring.push_back(ring.front());
    return ring;
}

inline GeometryCoordinates squareRing(std::int16_t x, std::int16_t y, std::int16_t size) {
    // The sums are computed as int and cast back, so x + size and y + size must not exceed 32767.
    return {{x, y},
            {static_cast<std::int16_t>(x + size), y},
            {static_cast<std::int16_t>(x + size), static_cast<std::int16_t>(y + size)},
            {x, static_cast<std::int16_t>(y + size)},
            {x, y}};
}

} // namespace vlr::test
