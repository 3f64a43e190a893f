/*
 * Tells whether two fill layer implementations differ in a way that affects layout, and writes the
 * layout properties as JSON.
 */
#include <vlr/style/layers/fill_layer.hpp>

namespace vlr::style {

bool FillLayerImpl::hasLayoutDifference(const Layer::Impl& other) const {
    const auto& fill = static_cast<const FillLayerImpl&>(other);
    // The pattern is compared in whatever form it has, so a change from one constant image to
    // another also answers true.
    return baseLayoutDiffers(*this, other) || layout != fill.layout ||
           paint.get<FillPattern>().value != fill.paint.get<FillPattern>().value ||
           paint.hasDataDrivenPropertyDifference(fill.paint);
}

void FillLayerImpl::stringifyLayout(expression::JSONWriter& writer) const {
    LayoutWriter<FillLayoutProperties>::write(writer, layout);
}

FillLayer::~FillLayer() = default;

} // namespace vlr::style
