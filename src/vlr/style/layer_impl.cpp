/*
 * Default answers for layer types that add no font stacks and report no expression dependencies.
 */
#include <vlr/style/layer_impl.hpp>

namespace vlr::style {

void Layer::Impl::populateFontStack(FontStackSet&) const {}

expression::Dependency Layer::Impl::expressionDependencies() const noexcept {
    return expression::Dependency::None;
}

} // namespace vlr::style
