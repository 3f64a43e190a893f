/*
 * Prepares a tile's fill, line and fill-extrusion groups in two stages, because buckets need the
 * atlas positions of images that are known only once the features are read. The constructor
 * filters and orders the features, evaluates their patterns and records the images in the tile's
 * dependencies. createBucket later runs over the stored features, fills one bucket, enters the
 * geometry in the feature index and shares the bucket among the group's layers. The first layer of
 * the group decides the filter, layout, sort key and source layer name for the whole group.
 */
#include <vlr/style/layers/pattern_layout.hpp>

#include <vlr/layout/layout_parameters.hpp>
#include <vlr/style/expression/image.hpp>
#include <vlr/tile/feature_index.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace vlr {

namespace {

using PatternExpression = style::PropertyExpression<style::expression::Image>;

// The image the pattern fades to at the zoom: one that follows the zoom fades towards the next
// integer zoom, which is what the layout records. An evaluation that fails or gives no image takes
// the expression's default, else the empty id.
std::string patternImageAt(const PatternExpression& pattern, float zoom, const GeometryTileFeature& feature,
                           const std::set<std::string>& availableImages, const CanonicalTileID& canonical) {
    // For tile zoom 14 the constructor passes 13, 14 and 15, and an expression that follows the
    // zoom is evaluated at 14, 15 and 16. One that does not gets the zoom unchanged.
    const float at = pattern.isZoomConstant() ? zoom : std::floor(zoom) + 1.0f;
    return pattern.evaluate(at, feature, availableImages, canonical, style::expression::Image()).id();
}

} // namespace

// Lets callers read a map whether or not one was allocated; the shared empty map is static, so a
// reference to it outlives the feature.
const PatternLayerMap& PatternFeature::patterns() const {
    static const PatternLayerMap none;
    return patternMap ? *patternMap : none;
}

template <class Traits>
std::unique_ptr<Layout> PatternLayout<Traits>::create(const LayoutParameters& parameters,
                                                      std::unique_ptr<GeometryTileLayer> sourceLayer,
                                                      const LayerFactory::LayerGroup& group) {
    // Other exceptions pass through. Images recorded before a failed allocation stay in the tile's
    // dependencies.
    try {
        return std::make_unique<PatternLayout>(parameters.bucketParameters.tileID,
                                               parameters.imageDependencies, parameters.availableImages,
                                               std::move(sourceLayer), group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class Traits>
PatternLayout<Traits>::PatternLayout(const OverscaledTileID& tileID, ImageDependencies& imageDependencies,
                                     const std::set<std::string>& availableImages,
                                     std::unique_ptr<GeometryTileLayer> sourceLayer,
                                     const LayerFactory::LayerGroup& group)
    : sourceLayer_(std::move(sourceLayer))
    , zoom_(static_cast<float>(tileID.overscaledZ))
    , overscaling_(tileID.overscaleFactor()) {
    // The group must not be empty and its layers must be of the traits' type, since neither is
    // checked.
    const auto& leader = static_cast<const typename Traits::LayerImpl&>(*group.front()->layerImpl);
    layout_ = LayoutProperties::evaluate(leader.layout, zoom_);
    sourceLayerName_ = leader.sourceLayer;
    bucketLeaderID_ = leader.id;

    // The layers whose images are known only per feature; the expressions live in layers_.
    struct DataDrivenPattern {
        const std::string* layerID;
        const PatternExpression* pattern;
    };
    std::vector<DataDrivenPattern> dataDriven;
    for (const auto& layer : group) {
        const auto& evaluated = static_cast<const typename Traits::EvaluatedLayer&>(*layer);
        const auto& pattern = evaluated.evaluated.template get<typename Traits::Pattern>();
        if (pattern.isConstant()) {
            const auto& images = pattern.asConstant();
            // A constant whose target image is empty asks for nothing and leaves hasPattern_ as it
            // was; otherwise both ends of the fade are requested.
            if (!images.to.empty()) {
                hasPattern_ = true;
                imageDependencies.emplace(images.to.id(), ImageType::Pattern);
                imageDependencies.emplace(images.from.id(), ImageType::Pattern);
            }
        } else {
            hasPattern_ = true;
            dataDriven.push_back({&layer->layerImpl->id, &pattern.asExpression()});
        }
        layers_.emplace(layer->layerImpl->id, layer);
    }

    bool sorted = false;
    if constexpr (!std::is_void_v<typename Traits::SortKey>) {
        sorted = !leader.layout.template get<typename Traits::SortKey>().isUndefined();
    }

    const CanonicalTileID& canonical = tileID.canonical;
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

        std::unique_ptr<PatternLayerMap> patterns;
        for (const auto& layer : dataDriven) {
            PatternDependency dependency{
                patternImageAt(*layer.pattern, zoom_ - 1.0f, *feature, availableImages, canonical),
                patternImageAt(*layer.pattern, zoom_, *feature, availableImages, canonical),
                patternImageAt(*layer.pattern, zoom_ + 1.0f, *feature, availableImages, canonical)};
            imageDependencies.emplace(dependency.min, ImageType::Pattern);
            imageDependencies.emplace(dependency.mid, ImageType::Pattern);
            imageDependencies.emplace(dependency.max, ImageType::Pattern);
            if (!patterns) {
                patterns = std::make_unique<PatternLayerMap>();
            }
            patterns->emplace(*layer.layerID, std::move(dependency));
        }

        if (!sorted) {
            // The index is the feature's place in the source layer, not in features_: if the
            // filter drops feature 0, the first entry can hold index 1.
            features_.push_back({i, std::move(feature), 0.0f, std::move(patterns)});
            continue;
        }
        float key = 0.0f;
        if constexpr (!std::is_void_v<typename Traits::SortKey>) {
            key = layout_.template get<typename Traits::SortKey>().evaluate(context, 0.0f);
        }
        // The search stops before equal keys, so a new feature goes ahead of its equals: keys 2,
        // 1, 2 for features 0, 1, 2 give the order 1, 2, 0.
        auto position =
            std::lower_bound(features_.begin(), features_.end(), key,
                             [](const PatternFeature& listed, float k) { return listed.sortKey < k; });
        features_.insert(position, {i, std::move(feature), key, std::move(patterns)});
    }
}

template <class Traits>
void PatternLayout<Traits>::createBucket(const ImagePositions& patternPositions, FeatureIndex& featureIndex,
                                         LayerRenderDataMap& renderData, bool, bool,
                                         const CanonicalTileID& canonical) {
    using BucketT = typename Traits::Bucket;
    // The bucket constructors take different arguments, so the choice is made at compile time; in
    // an ordinary if, the branches not taken would have to compile too.
    std::shared_ptr<BucketT> bucket;
    if constexpr (std::is_same_v<BucketT, LineBucket>) {
        bucket = std::make_shared<BucketT>(layout_, layers_, overscaling_, zoom_);
    } else if constexpr (std::is_same_v<BucketT, FillBucket>) {
        bucket = std::make_shared<BucketT>(layers_, overscaling_, zoom_);
    } else {
        bucket = std::make_shared<BucketT>(layers_, zoom_);
    }
    // Each feature's geometry is read once, into storage reused from feature to feature.
    GeometryCollection buffer;
    std::optional<FeatureIndex::InsertKey> key;
    // With no features the loop below does not run, so the empty key is not read.
    if (!features_.empty()) {
        key = featureIndex.insertKey(sourceLayerName_, bucketLeaderID_);
    }
    for (PatternFeature& patterned : features_) {
        const GeometryCollection& geometry = patterned.feature->readGeometries(buffer);
        bucket->addFeature(*patterned.feature, geometry, patternPositions, patterned.patterns(),
                           patterned.index, canonical);
        featureIndex.insert(geometry, patterned.index, *key);
        // Frees each feature once its geometry is used. The entries stay with null pointers, so
        // hasFeatures still answers true, but a layout with features can build its bucket only
        // once.
        patterned.feature.reset();
    }
    // Features may yield nothing to draw; the layers then get no render data, though the index
    // entries made above stay.
    if (!bucket->hasData()) {
        return;
    }
    // The layers of the group share one bucket, each paired with its own evaluated layer.
    for (const auto& [id, layer] : layers_) {
        renderData.emplace(id, LayerRenderData{bucket, layer});
    }
}

// The member bodies are in this file and the header declares these instantiations extern, so a new
// traits type needs a line in both places.
template class PatternLayout<FillPatternLayoutTraits>;
template class PatternLayout<LinePatternLayoutTraits>;
template class PatternLayout<FillExtrusionPatternLayoutTraits>;

} // namespace vlr
