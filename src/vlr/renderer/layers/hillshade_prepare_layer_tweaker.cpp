/*
 * Gives a preparation drawable what it needs to turn a tile's elevation texture into its render
 * target. A visit over the layer group writes two uniform blocks into the drawable's own buffers:
 * the matrix at index 1 and the reading of the texture at index 3. The inputs travel with the
 * drawable as HillshadePrepareDrawableData, so no style property is read.
 */
#include <vlr/renderer/layers/hillshade_prepare_layer_tweaker.hpp>

#include <vlr/geometry/dem_data.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/shaders/hillshade_layer_ubo.hpp>

namespace vlr {

using namespace shaders;

namespace {

// Tile units 0..8192 onto the whole render target, y down.
mat4 targetMatrix() {
    // Column-major. With the translation below, y becomes (y - 8192) / 4096 + 1, so 0 lands on -1
    // and 8192 on 1, just as x does.
    const mat4 orthographic{1.0 / 4096, 0, 0, 0, 0, 1.0 / 4096, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    mat4 matrix;
    matrix::translate(matrix, orthographic, 0, -8192, 0);
    return matrix;
}

} // namespace

void HillshadePrepareLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0) {
        return;
    }
    propertiesUpdated_ = false;
    // Depends on neither tile nor view, so it is computed once and shared.
    static const std::array<float, 16> matrix = toFloats(targetMatrix());
    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        if (!ownsTileDrawable(drawable)) {
            return;
        }
        const auto* dem = dynamic_cast<const HillshadePrepareDrawableData*>(drawable.getData().get());
        if (!dem) {
            return;
        }
        const HillshadePrepareDrawableUBO drawableBlock{matrix};
        drawable.mutableUniformBuffers().createOrUpdate(1, &drawableBlock, sizeof(drawableBlock),
                                                        parameters.context, false);
        // The elevation texture is square, so one stride serves both sides.
        const auto dimension = static_cast<float>(dem->stride);
        const HillshadePrepareTilePropsUBO tileBlock{demUnpackVector(dem->encoding),
                                                     {dimension, dimension},
                                                     static_cast<float>(drawable.getTileID()->canonical.z),
                                                     static_cast<float>(dem->maxzoom)};
        drawable.mutableUniformBuffers().createOrUpdate(3, &tileBlock, sizeof(tileBlock), parameters.context,
                                                        false);
    });
}

} // namespace vlr
