#include <vlr/style/layers/layer_factories.hpp>

#include <vlr/layout/layout_parameters.hpp>
#include <vlr/style/layers/circle_layout.hpp>
#include <vlr/style/layers/pattern_layout.hpp>
#include <vlr/util/logging.hpp>

#include <exception>

namespace vlr {

namespace {

// A layout that cannot be allocated leaves its group without a bucket; the tile goes on.
template <class LayoutT>
std::unique_ptr<Layout> patternLayout(const LayoutParameters& parameters,
                                      std::unique_ptr<GeometryTileLayer> sourceLayer,
                                      const LayerFactory::LayerGroup& group) {
    try {
        return std::make_unique<LayoutT>(parameters.bucketParameters.tileID, parameters.imageDependencies,
                                         parameters.availableImages, std::move(sourceLayer), group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Layout> FillLayerFactory::createLayout(const LayoutParameters& parameters,
                                                       std::unique_ptr<GeometryTileLayer> sourceLayer,
                                                       const LayerGroup& group) {
    return patternLayout<FillPatternLayout>(parameters, std::move(sourceLayer), group);
}

std::unique_ptr<Layout> LineLayerFactory::createLayout(const LayoutParameters& parameters,
                                                       std::unique_ptr<GeometryTileLayer> sourceLayer,
                                                       const LayerGroup& group) {
    return patternLayout<LinePatternLayout>(parameters, std::move(sourceLayer), group);
}

std::unique_ptr<Layout>
FillExtrusionLayerFactory::createLayout(const LayoutParameters& parameters,
                                        std::unique_ptr<GeometryTileLayer> sourceLayer,
                                        const LayerGroup& group) {
    return patternLayout<FillExtrusionPatternLayout>(parameters, std::move(sourceLayer), group);
}

std::unique_ptr<Layout> CircleLayerFactory::createLayout(const LayoutParameters& parameters,
                                                         std::unique_ptr<GeometryTileLayer> sourceLayer,
                                                         const LayerGroup& group) {
    try {
        const OverscaledTileID& tileID = parameters.bucketParameters.tileID;
        return std::make_unique<CircleLayout>(static_cast<float>(tileID.overscaledZ), tileID.canonical,
                                              std::move(sourceLayer), group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
