#include <vlr/style/layer_impl.hpp>

namespace vlr::style {

void LayerImpl::populateFontStack(FontStackSet&) const {}

} // namespace vlr::style
