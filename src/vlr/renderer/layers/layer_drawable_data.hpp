#pragma once

#include <vlr/gfx/drawable.hpp>

namespace vlr {

class PaintPropertyBinders;

// What a tweaker of a bucket-drawing layer reads from a drawable besides its tile data: the
// bucket's binders of the layer. The binders live in the bucket that the drawable's tile data
// holds. Render thread.
class LayerDrawableData : public gfx::DrawableData {
public:
    explicit LayerDrawableData(const PaintPropertyBinders* binders_)
        : binders(binders_) {}

    const PaintPropertyBinders* binders = nullptr;
};

// A line drawable also keys its dash pattern by the bucket's cap.
class LineDrawableData final : public LayerDrawableData {
public:
    LineDrawableData(const PaintPropertyBinders* binders_, bool roundCap_)
        : LayerDrawableData(binders_)
        , roundCap(roundCap_) {}

    bool roundCap = false;
};

// The binders of a drawable of a bucket-drawing layer, or null.
inline const PaintPropertyBinders* drawableBinders(const gfx::Drawable& drawable) {
    const auto* data = dynamic_cast<const LayerDrawableData*>(drawable.getData().get());
    return data ? data->binders : nullptr;
}

} // namespace vlr
