/*
 * Decides when a changed circle layer needs its tiles laid out again, and writes its layout
 * properties as JSON.
 */
#include <vlr/style/layers/circle_layer.hpp>

namespace vlr::style {

bool CircleLayerImpl::hasLayoutDifference(const Layer::Impl& other) const {
    // Unchecked cast: the caller must pass another circle implementation.
    const auto& circle = static_cast<const CircleLayerImpl&>(other);
    return baseLayoutDiffers(*this, other) || layout != circle.layout ||
           paint.hasDataDrivenPropertyDifference(circle.paint);
}

void CircleLayerImpl::stringifyLayout(expression::JSONWriter& writer) const {
    LayoutWriter<CircleLayoutProperties>::write(writer, layout);
}

CircleLayer::~CircleLayer() = default;

} // namespace vlr::style
