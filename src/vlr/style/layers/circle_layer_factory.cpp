#include <vlr/style/layers/circle_layer_factory.hpp>

#include <vlr/layout/layout_parameters.hpp>
#include <vlr/renderer/layers/render_circle_layer.hpp>
#include <vlr/style/layers/circle_layout.hpp>

#include <new>
#include <utility>

namespace vlr {

std::unique_ptr<RenderLayer>
CircleLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderCircleLayer>(
            std::static_pointer_cast<const style::CircleLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Only a failed allocation answers null; what reading the tile's features throws reaches the
// tile worker, which reports it as a tile error.
std::unique_ptr<Layout> CircleLayerFactory::createLayout(const LayoutParameters& parameters,
                                                         std::unique_ptr<GeometryTileLayer> layer,
                                                         const LayerGroup& group) {
    try {
        const BucketParameters& bucket = parameters.bucketParameters;
        return std::make_unique<CircleLayout>(static_cast<float>(bucket.tileID.overscaledZ), bucket.mode,
                                              bucket.tileID.canonical, std::move(layer), group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
