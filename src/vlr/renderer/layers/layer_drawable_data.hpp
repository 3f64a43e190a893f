#pragma once

#include <vlr/gfx/drawable.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tileset.hpp>

#include <cstdint>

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

// An image source's drawable has no tile: its matrix places the image tile in the map.
class RasterDrawableData final : public gfx::DrawableData {
public:
    explicit RasterDrawableData(const mat4& matrix_)
        : matrix(matrix_) {}

    mat4 matrix;
};

// What the preparation of a tile's slopes needs of its elevation data.
class HillshadePrepareDrawableData final : public gfx::DrawableData {
public:
    HillshadePrepareDrawableData(std::int32_t stride_, Tileset::DEMEncoding encoding_, std::uint8_t maxzoom_)
        : stride(stride_)
        , encoding(encoding_)
        , maxzoom(maxzoom_) {}

    // The side of the elevation texture, border included.
    std::int32_t stride;
    Tileset::DEMEncoding encoding;
    std::uint8_t maxzoom;
};

// The binders of a drawable of a bucket-drawing layer, or null.
inline const PaintPropertyBinders* drawableBinders(const gfx::Drawable& drawable) {
    const auto* data = dynamic_cast<const LayerDrawableData*>(drawable.getData().get());
    return data ? data->binders : nullptr;
}

} // namespace vlr
