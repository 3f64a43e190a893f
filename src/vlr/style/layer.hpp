#pragma once

namespace vlr::style {

// A style layer; its immutable implementation is shared with the render side.
class Layer {
public:
    class Impl;
};

} // namespace vlr::style
