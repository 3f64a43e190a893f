/*
 * Writes the images set on a location indicator layer into its layout key, leaving out unset ones.
 */
#include <vlr/style/layers/location_indicator_layer.hpp>

namespace vlr::style {

void LocationIndicatorLayerImpl::stringifyLayout(expression::JSONWriter& writer) const {
    LayoutWriter<LocationIndicatorLayoutProperties>::write(writer, layout);
}

LocationIndicatorLayer::~LocationIndicatorLayer() = default;

} // namespace vlr::style
