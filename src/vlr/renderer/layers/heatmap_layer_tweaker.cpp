/*
 * Supplies the uniform blocks for drawing heatmap kernels. Weight, radius and intensity sit in one
 * buffer kept by the tweaker, rewritten only when the properties changed and attached to slot 3 of
 * the group. Each drawable with a tile and suitable binders then gets its matrix, scale and
 * factors in slot 1 on each call, since these depend on the current view.
 */
#include <vlr/renderer/layers/heatmap_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/heatmap_bucket.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/shaders/heatmap_layer_ubo.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>

namespace vlr {

using namespace shaders;

void HeatmapLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    const auto& evaluated = static_cast<const EvaluatedHeatmapLayer&>(*evaluatedProperties_).evaluated;
    gfx::Context& context = parameters.context;
    // The fractional zoom, used for both the pixel scale and the interpolation factors so that
    // they agree within a frame.
    const auto zoom = static_cast<float>(mapZoom(parameters));

    if (!evaluatedPropsUniformBuffer_ || propertiesUpdated_) {
        // A data-driven weight or radius comes per vertex; the block keeps the defaults.
        const HeatmapEvaluatedPropsUBO block{evaluated.get<style::HeatmapWeight>().constantOr(1.0f),
                                             evaluated.get<style::HeatmapRadius>().constantOr(30.0f),
                                             evaluated.get<style::HeatmapIntensity>(), 0};
        context.emplaceOrUpdateUniformBuffer(evaluatedPropsUniformBuffer_, &block, sizeof(block));
        propertiesUpdated_ = false;
    }
    // Outside the condition, so a group that lacks the buffer gets it even when its contents did
    // not change.
    group.mutableUniformBuffers().set(3, evaluatedPropsUniformBuffer_);

    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        if (!ownsTileDrawable(drawable) || !drawable.tileData().renderTile) {
            return;
        }
        const PaintPropertyBinders* binders = drawableBinders(drawable);
        // Both factors below are indexed without a further check, so HeatmapWeight must not have a
        // lower index than HeatmapRadius.
        if (!binders || binders->size() <= HeatmapBucket::HeatmapWeight) {
            return;
        }
        const UnwrappedTileID tileID = drawable.getTileID()->toUnwrapped();
        const mat4 matrix = getTileMatrix(tileID, parameters, {0, 0}, style::TranslateAnchorType::Viewport,
                                          false, false, drawable, false);
        // The scale depends on the zoom as well as on the tile's canonical level, so it changes
        // during a zoom even if the style does not.
        const HeatmapDrawableUBO block{toFloats(matrix),
                                       static_cast<float>(pixelsToTileUnits(zoom, tileID.canonical.z)),
                                       (*binders)[HeatmapBucket::HeatmapWeight].interpolationFactor(zoom),
                                       (*binders)[HeatmapBucket::HeatmapRadius].interpolationFactor(zoom), 0};
        drawable.mutableUniformBuffers().createOrUpdate(1, &block, sizeof(block), context, false);
    });
}

} // namespace vlr
