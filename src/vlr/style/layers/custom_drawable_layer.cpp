/*
 * Implements a layer that carries only a host: reading a property gives an empty value and setting
 * one gives an error.
 */
#include <vlr/style/layers/custom_drawable_layer.hpp>

namespace vlr::style {

CustomDrawableLayer::CustomDrawableLayer(const std::string& id, std::shared_ptr<CustomDrawableLayerHost> host)
    : Layer(makeImmutable<CustomDrawableLayerImpl>(id, std::move(host))) {}

CustomDrawableLayer::~CustomDrawableLayer() = default;

StyleProperty CustomDrawableLayer::getProperty(const std::string&) const {
    return {};
}

std::unique_ptr<Layer> CustomDrawableLayer::cloneWithId(const std::string&) const {
    return nullptr;
}

// Copies the implementation through its copy constructor, so the copy points at the same host. The
// base implementation must be of this type, as the cast is unchecked.
std::shared_ptr<Layer::Impl> CustomDrawableLayer::copyBaseImpl() const {
    return std::make_shared<CustomDrawableLayerImpl>(static_cast<const CustomDrawableLayerImpl&>(*baseImpl));
}

std::optional<conversion::ConversionError>
CustomDrawableLayer::setPropertyInternal(const std::string&, const conversion::GenericValue&) {
    return conversion::ConversionError{"layer doesn't support this property"};
}

} // namespace vlr::style
