#pragma once

#include <vlr/style/layer.hpp>
#include <vlr/util/font_stack.hpp>

namespace vlr::style {

// The immutable state of a layer, shared between the map's thread and the render side.
class LayerImpl {
public:
    virtual ~LayerImpl() = default;

    // Adds the font stacks this layer's text may use; layers without text add nothing.
    virtual void populateFontStack(FontStackSet& fontStacks) const;

protected:
    LayerImpl() = default;
    LayerImpl(const LayerImpl&) = default;
    LayerImpl& operator=(const LayerImpl&) = delete;
};

} // namespace vlr::style
