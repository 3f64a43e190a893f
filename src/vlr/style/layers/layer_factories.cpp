/*
 * Creates the tile layouts of the fill, line, fill-extrusion and circle types. The three pattern
 * types differ only in the layout class they name and share one template; circles are built
 * directly because their layout takes the zoom, mode and canonical tile instead of the image sets.
 * In each case the tile layer's ownership passes into the call, and a null result means that
 * memory ran out.
 */
#include <vlr/style/layers/layer_factories.hpp>

#include <vlr/layout/layout_parameters.hpp>
#include <vlr/style/layers/circle_layout.hpp>
#include <vlr/style/layers/pattern_layout.hpp>

#include <new>

namespace vlr {

namespace {

// Only a failed allocation answers null; what reading the tile's features throws reaches the
// tile worker, which reports it as a tile error.
template <class LayoutT>
std::unique_ptr<Layout> makePatternLayout(const LayoutParameters& parameters,
                                          std::unique_ptr<GeometryTileLayer> layer,
                                          const LayerFactory::LayerGroup& group) {
    try {
        // The tile layer stays with this function's parameter until the constructor takes it, so
        // it is freed with the parameter if the allocation fails.
        return std::make_unique<LayoutT>(parameters.bucketParameters.tileID, parameters.imageDependencies,
                                         parameters.availableImages, std::move(layer), group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Layout> FillLayerFactory::createLayout(const LayoutParameters& parameters,
                                                       std::unique_ptr<GeometryTileLayer> layer,
                                                       const LayerGroup& group) {
    return makePatternLayout<FillPatternLayout>(parameters, std::move(layer), group);
}

std::unique_ptr<Layout> LineLayerFactory::createLayout(const LayoutParameters& parameters,
                                                       std::unique_ptr<GeometryTileLayer> layer,
                                                       const LayerGroup& group) {
    return makePatternLayout<LinePatternLayout>(parameters, std::move(layer), group);
}

std::unique_ptr<Layout> FillExtrusionLayerFactory::createLayout(const LayoutParameters& parameters,
                                                                std::unique_ptr<GeometryTileLayer> layer,
                                                                const LayerGroup& group) {
    return makePatternLayout<FillExtrusionPatternLayout>(parameters, std::move(layer), group);
}

std::unique_ptr<Layout> CircleLayerFactory::createLayout(const LayoutParameters& parameters,
                                                         std::unique_ptr<GeometryTileLayer> layer,
                                                         const LayerGroup& group) {
    // This method is not noexcept, so whatever else the constructor throws passes through to the
    // caller.
    try {
        const BucketParameters& bucket = parameters.bucketParameters;
        // The layout takes its zoom as a float from the overscaled level, so an overscaledZ of 16
        // is passed as 16.0f; the canonical tile goes in separately.
        return std::make_unique<CircleLayout>(static_cast<float>(bucket.tileID.overscaledZ), bucket.mode,
                                              bucket.tileID.canonical, std::move(layer), group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
