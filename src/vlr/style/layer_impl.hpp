#pragma once

#include <vlr/style/layer.hpp>
#include <vlr/util/font_stack.hpp>

namespace vlr::style {

// The immutable state of a layer, shared between the map's thread and the render side.
class Layer::Impl {
public:
    virtual ~Impl() = default;

    // Adds the font stacks this layer's text may use; layers without text add nothing.
    virtual void populateFontStack(FontStackSet& fontStacks) const;

protected:
    Impl() = default;
    Impl(const Impl&) = default;
    Impl& operator=(const Impl&) = delete;
};

} // namespace vlr::style
