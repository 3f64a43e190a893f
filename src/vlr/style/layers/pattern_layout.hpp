#pragma once

#include <vlr/layout/layout.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/buckets/fill_extrusion_bucket.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/sprite/image_request.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer_factory.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/pattern_dependency.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlr {

struct LayoutParameters;

struct PatternFeature {
    std::size_t index;
    std::unique_ptr<GeometryTileFeature> feature;
    // 0 unless the group orders its features.
    float sortKey;
    // Null when the feature paints with no data-driven pattern; see patterns().
    std::unique_ptr<PatternLayerMap> patternMap;

    const PatternLayerMap& patterns() const;
};

// What tells the pattern layouts of the fill, line and fill-extrusion types apart. SortKey is void
// for a type whose features are never ordered.
struct FillPatternLayoutTraits {
    using Bucket = FillBucket;
    using LayerImpl = style::FillLayerImpl;
    using EvaluatedLayer = EvaluatedFillLayer;
    using Pattern = style::FillPattern;
    using SortKey = style::FillSortKey;
};

struct LinePatternLayoutTraits {
    using Bucket = LineBucket;
    using LayerImpl = style::LineLayerImpl;
    using EvaluatedLayer = EvaluatedLineLayer;
    using Pattern = style::LinePattern;
    using SortKey = style::LineSortKey;
};

struct FillExtrusionPatternLayoutTraits {
    using Bucket = FillExtrusionBucket;
    using LayerImpl = style::FillExtrusionLayerImpl;
    using EvaluatedLayer = EvaluatedFillExtrusionLayer;
    using Pattern = style::FillExtrusionPattern;
    using SortKey = void;
};

// The features of one fill, line or fill-extrusion layer group in one tile, for types whose
// buckets must wait for their pattern images: the features that pass the leader's filter, in
// drawing order, each with the images its data-driven patterns need. Every image the group needs
// goes into the tile's image dependencies as the features are read. With the leader's sort key set,
// lower keys come first and equal keys end up in the reverse of their tile order; otherwise tile
// order. Worker thread; owned by its tile worker until the bucket is built.
template <class Traits> class PatternLayout final : public Layout {
public:
    using LayoutProperties = typename Traits::LayerImpl::LayoutProperties;

    // The layout of a group for its type's factory. Only a failed allocation answers null; what
    // reading the tile's features throws reaches the tile worker, which reports it as a tile error.
    static std::unique_ptr<Layout> create(const LayoutParameters& parameters,
                                          std::unique_ptr<GeometryTileLayer> sourceLayer,
                                          const LayerFactory::LayerGroup& group);

    PatternLayout(const OverscaledTileID& tileID, ImageDependencies& imageDependencies,
                  const std::set<std::string>& availableImages,
                  std::unique_ptr<GeometryTileLayer> sourceLayer, const LayerFactory::LayerGroup& group);

    // The bucket of the stored features in their order, with the pattern positions of the tile's
    // atlas; each feature is entered into the feature index and released. The two flags are not
    // used.
    void createBucket(const ImagePositions& patternPositions, FeatureIndex& featureIndex,
                      LayerRenderDataMap& renderData, bool firstLoad, bool showCollisionBoxes,
                      const CanonicalTileID& canonical) override;
    bool hasFeatures() const override { return !features_.empty(); }
    // Whether a feature's pattern images are asked for; the bucket is built once they arrive.
    bool hasDependencies() const { return hasPattern_; }

    const std::vector<PatternFeature>& features() const { return features_; }
    const std::map<std::string, Immutable<EvaluatedLayer>>& layers() const { return layers_; }
    // The leader's layout at the tile zoom, as the bucket is built with it.
    const typename LayoutProperties::Evaluated& layout() const { return layout_; }
    const std::string& sourceLayerName() const { return sourceLayerName_; }
    const std::string& bucketLeaderID() const { return bucketLeaderID_; }
    float zoom() const { return zoom_; }
    std::uint32_t overscaling() const { return overscaling_; }

private:
    std::map<std::string, Immutable<EvaluatedLayer>> layers_;
    std::unique_ptr<GeometryTileLayer> sourceLayer_;
    std::vector<PatternFeature> features_;
    typename LayoutProperties::Evaluated layout_;
    float zoom_;
    std::uint32_t overscaling_;
    std::string sourceLayerName_;
    std::string bucketLeaderID_;
    bool hasPattern_ = false;
};

using FillPatternLayout = PatternLayout<FillPatternLayoutTraits>;
using LinePatternLayout = PatternLayout<LinePatternLayoutTraits>;
using FillExtrusionPatternLayout = PatternLayout<FillExtrusionPatternLayoutTraits>;

extern template class PatternLayout<FillPatternLayoutTraits>;
extern template class PatternLayout<LinePatternLayoutTraits>;
extern template class PatternLayout<FillExtrusionPatternLayoutTraits>;

} // namespace vlr
