#pragma once

namespace vlr::style {

// Declared at namespace scope, so that headers below the style layer can name
// a layer's implementation without including this one.
class LayerImpl;

// A style layer; its immutable implementation is shared with the render side.
class Layer {
public:
    using Impl = LayerImpl;
};

} // namespace vlr::style
