/*
 * Supplies the defaults for layer types that make no buckets or layouts, and reads a layer's
 * source name from its JSON.
 */
#include <vlr/style/layer_factory.hpp>

#include <vlr/layout/layout.hpp>
#include <vlr/renderer/buckets/bucket.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/tile/geometry_tile_data.hpp>

namespace vlr {

std::unique_ptr<Bucket> LayerFactory::createBucket(const BucketParameters&, const LayerGroup&) noexcept {
    return nullptr;
}

// The tile layer passed in is destroyed on return, since this default takes ownership without
// using it.
std::unique_ptr<Layout> LayerFactory::createLayout(const LayoutParameters&,
                                                   std::unique_ptr<GeometryTileLayer>, const LayerGroup&) {
    return nullptr;
}

std::optional<std::string> LayerFactory::getSource(const style::conversion::GenericValue& value) noexcept {
    auto source = style::conversion::objectMember(value, "source");
    if (!source) {
        return std::nullopt;
    }
    return style::conversion::toString(*source);
}

} // namespace vlr
