/*
 * Gives each collision debug drawable its tile matrix at slot 1 and its extrusion scale at slot 3.
 * The translation comes from the data attached to the drawable, not from the layer's properties,
 * so there is no group-wide block and both blocks are written on every apply.
 */
#include <vlr/renderer/layers/collision_layer_tweaker.hpp>

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/symbol_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/shaders/collision_layer_ubo.hpp>

#include <cmath>

namespace vlr {

using namespace shaders;

void CollisionLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0) {
        return;
    }
    // No layer-wide block waits on the flag, so it is simply cleared.
    propertiesUpdated_ = false;
    const double zoom = mapZoom(parameters);

    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        // Drawables without collision data are left untouched.
        const auto* data = dynamic_cast<const SymbolCollisionDrawableData*>(drawable.getData().get());
        if (!data || !ownsTileDrawable(drawable)) {
            return;
        }
        const OverscaledTileID& id = *drawable.getTileID();
        const UnwrappedTileID tileID = id.toUnwrapped();
        const CollisionDrawableUBO block{toFloats(getTileMatrix(
            tileID, parameters, data->translate, data->translateAnchor, false, false, drawable, false))};

        // The boxes are in the overscaled tile's units.
        const auto unitsPerPixel = static_cast<float>(pixelsToTileUnits(zoom, id.canonical.z));
        // The zoom cancels out: units per pixel halve with each zoom while the power doubles. Only
        // the gap between canonical and overscaled zoom remains.
        const float scale = unitsPerPixel * static_cast<float>(std::exp2(zoom - id.overscaledZ));
        const CollisionTilePropsUBO tileBlock{
            {parameters.pixelsToGLUnits[0] / scale, parameters.pixelsToGLUnits[1] / scale},
            static_cast<float>(1u << (id.overscaledZ - id.canonical.z)),
            0};
        auto& buffers = drawable.mutableUniformBuffers();
        buffers.createOrUpdate(1, &block, sizeof(block), parameters.context, false);
        buffers.createOrUpdate(3, &tileBlock, sizeof(tileBlock), parameters.context, false);
    });
}

} // namespace vlr
