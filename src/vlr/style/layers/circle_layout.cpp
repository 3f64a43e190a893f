/*
 * Turns one source layer of one tile into circles for a group of style layers. The constructor
 * filters the features and puts them in drawing order; createBucket then walks that list, feeding
 * one bucket and the feature index, and registers the bucket under each layer's id. It gives up
 * the features as it goes, so it can run only once per layout.
 */
#include <vlr/style/layers/circle_layout.hpp>

#include <vlr/renderer/buckets/circle_bucket.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/tile/feature_index.hpp>

#include <algorithm>
#include <optional>

namespace vlr {

CircleLayout::CircleLayout(float zoom, MapMode mode, const CanonicalTileID& canonical,
                           std::unique_ptr<GeometryTileLayer> sourceLayer,
                           const LayerFactory::LayerGroup& group)
    : sourceLayer_(std::move(sourceLayer))
    , zoom_(zoom)
    , mode_(mode) {
    // The group must not be empty: its first layer supplies the filter, sort key and source layer
    // name for all the others.
    const auto& leader = static_cast<const style::CircleLayerImpl&>(*group.front()->layerImpl);
    const auto layout = style::CircleLayoutProperties::evaluate(leader.layout, zoom_);
    // Tests whether the style sets the property at all, not its value: a constant key still takes
    // the sorted path.
    const bool sorted = !leader.layout.get<style::CircleSortKey>().isUndefined();
    const style::ZoomEvaluatedValue<float>& sortKey = layout.get<style::CircleSortKey>();
    sourceLayerName_ = leader.sourceLayer;
    bucketLeaderID_ = leader.id;
    for (const auto& layer : group) {
        layers_.emplace(layer->layerImpl->id, layer);
    }

    const std::size_t count = sourceLayer_->featureCount();
    // Without a filter every feature is kept: room for all, rather than growing step by step. A
    // filtered layer (most of a basemap's over one source layer) keeps few.
    if (!leader.filter.expression || !*leader.filter.expression) {
        features_.reserve(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_ptr<GeometryTileFeature> feature = sourceLayer_->getFeature(i);
        style::expression::EvaluationContext context;
        context.zoom = zoom_;
        context.feature = feature.get();
        context.canonical = &canonical;
        if (!leader.filter(context)) {
            continue;
        }
        if (!sorted) {
            features_.push_back({i, std::move(feature), 0.0f});
            continue;
        }
        const float key = sortKey.evaluate(zoom_, *feature, 0.0f);
        // Finds the first entry whose key is not lower, so the list stays sorted after each
        // insertion. Keys 2, 1, 2 for features 0, 1, 2 give the order 1, 2, 0.
        auto position =
            std::lower_bound(features_.begin(), features_.end(), key,
                             [](const CircleFeature& listed, float k) { return listed.sortKey < k; });
        features_.insert(position, {i, std::move(feature), key});
    }
}

void CircleLayout::createBucket(const ImagePositions&, FeatureIndex& featureIndex,
                                LayerRenderDataMap& renderData, bool, bool,
                                const CanonicalTileID& canonical) {
    auto bucket = std::make_shared<CircleBucket>(layers_, mode_, zoom_);
    // Each feature's geometry is read once, into storage reused from feature to feature.
    GeometryCollection buffer;
    std::optional<FeatureIndex::InsertKey> key;
    // With no features the key stays unset, and the loop that dereferences it does not run.
    if (!features_.empty()) {
        key = featureIndex.insertKey(sourceLayerName_, bucketLeaderID_);
    }
    for (CircleFeature& circle : features_) {
        const GeometryCollection& geometry = circle.feature->readGeometries(buffer);
        bucket->addCircleFeature(*circle.feature, geometry, circle.index, canonical, circle.sortKey);
        featureIndex.insert(geometry, circle.index, *key);
        // The entry stays in the list with a null feature, so hasFeatures() still answers true
        // afterwards.
        circle.feature.reset();
    }
    if (!bucket->hasData()) {
        return;
    }
    // All layers of the group share the one bucket.
    for (const auto& [id, layer] : layers_) {
        renderData.emplace(id, LayerRenderData{bucket, layer});
    }
}

} // namespace vlr
