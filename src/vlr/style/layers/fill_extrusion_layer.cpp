/*
 * Decides when a changed fill-extrusion layer needs a new layout: on a base difference or a
 * data-driven paint difference.
 */
#include <vlr/style/layers/fill_extrusion_layer.hpp>

namespace vlr::style {

bool FillExtrusionLayerImpl::hasLayoutDifference(const Layer::Impl& other) const {
    return baseLayoutDiffers(*this, other) ||
           paint.hasDataDrivenPropertyDifference(static_cast<const FillExtrusionLayerImpl&>(other).paint);
}

FillExtrusionLayer::~FillExtrusionLayer() = default;

} // namespace vlr::style
