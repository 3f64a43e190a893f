#pragma once

#include <vlr/layout/layout.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer_factory.hpp>
#include <vlr/style/zoom_evaluated_value.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vlr {

struct CircleFeature {
    std::size_t index;
    std::unique_ptr<GeometryTileFeature> feature;
    float sortKey;
};

// The circles of one layer group in one tile: the features that pass the leader's filter, in
// drawing order. With a "circle-sort-key" lower keys come first and equal keys end up in the
// reverse of their tile order; without one, tile order. Worker thread; owned by its tile worker.
class CircleLayout final : public Layout {
public:
    CircleLayout(float zoom, MapMode mode, const CanonicalTileID& canonical,
                 std::unique_ptr<GeometryTileLayer> sourceLayer, const LayerFactory::LayerGroup& group);

    // A circle bucket of the features in list order, each entered into the feature index; only
    // the feature index, the render data and the canonical id are used.
    void createBucket(const ImagePositions& patternPositions, FeatureIndex& featureIndex,
                      LayerRenderDataMap& renderData, bool firstLoad, bool showCollisionBoxes,
                      const CanonicalTileID& canonical) override;
    bool hasFeatures() const override { return !features_.empty(); }
    // Circles wait for no glyphs or images.
    bool hasDependencies() const { return false; }

    const std::vector<CircleFeature>& features() const { return features_; }
    const std::map<std::string, Immutable<EvaluatedLayer>>& layers() const { return layers_; }
    const std::string& sourceLayerName() const { return sourceLayerName_; }
    const std::string& bucketLeaderID() const { return bucketLeaderID_; }

private:
    std::map<std::string, Immutable<EvaluatedLayer>> layers_;
    std::unique_ptr<GeometryTileLayer> sourceLayer_;
    std::vector<CircleFeature> features_;
    float zoom_;
    MapMode mode_;
    std::string sourceLayerName_;
    std::string bucketLeaderID_;
};

} // namespace vlr
