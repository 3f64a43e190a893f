/*
 * Implements a layer that the application draws through its host. No style properties exist on it,
 * so reads come back empty and writes are refused with an error.
 */
#include <vlr/style/layers/custom_layer.hpp>

namespace vlr::style {

// The host arrives with a single owner and moves into a shared pointer, which lets later copies of
// the implementation hold it too.
CustomLayerImpl::CustomLayerImpl(const std::string& id_, std::unique_ptr<CustomLayerHost> host_)
    : Layer::Impl(id_, std::string())
    , host(std::move(host_)) {}

CustomLayer::CustomLayer(const std::string& id, std::unique_ptr<CustomLayerHost> host)
    : Layer(makeImmutable<CustomLayerImpl>(id, std::move(host))) {}

CustomLayer::~CustomLayer() = default;

StyleProperty CustomLayer::getProperty(const std::string&) const {
    return {};
}

std::unique_ptr<Layer> CustomLayer::cloneWithId(const std::string&) const {
    return nullptr;
}

// The copy shares the host rather than duplicating it.
std::shared_ptr<Layer::Impl> CustomLayer::copyBaseImpl() const {
    return std::make_shared<CustomLayerImpl>(static_cast<const CustomLayerImpl&>(*baseImpl));
}

std::optional<conversion::ConversionError> CustomLayer::setPropertyInternal(const std::string&,
                                                                            const conversion::GenericValue&) {
    return conversion::ConversionError{"layer doesn't support this property"};
}

} // namespace vlr::style
