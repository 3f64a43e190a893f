#pragma once

namespace vlr::style {

class Layer;

// Told after a layer installed a changed implementation. Map thread.
class LayerObserver {
public:
    virtual ~LayerObserver() = default;
    virtual void onLayerChanged(Layer&) {}

    // The observer of layers that belong to no style.
    static LayerObserver& null();
};

} // namespace vlr::style
