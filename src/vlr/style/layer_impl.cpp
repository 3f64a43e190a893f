#include <vlr/style/layer_impl.hpp>

namespace vlr::style {

void Layer::Impl::populateFontStack(FontStackSet&) const {}

} // namespace vlr::style
