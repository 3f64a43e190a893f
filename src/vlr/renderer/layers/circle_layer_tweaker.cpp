/*
 * Writes the uniforms of a circle layer at two levels: one buffer of evaluated paint values bound
 * to the group at slot 3, and one block per tile drawable at slot 1 with its matrix, extrusion
 * scale and interpolation factors. Both are reused between frames. The layer buffer is rebuilt
 * when the properties change, and a drawable's block when the view or the properties changed since
 * it was last written.
 */
#include <vlr/renderer/layers/circle_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/circle_bucket.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/shaders/circle_layer_ubo.hpp>
#include <vlr/style/layers/circle_layer.hpp>

namespace vlr {

using namespace shaders;

void CircleLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    const auto& evaluated = static_cast<const EvaluatedCircleLayer&>(*evaluatedProperties_).evaluated;
    gfx::Context& context = parameters.context;
    const auto zoom = static_cast<float>(mapZoom(parameters));
    const bool pitchWithMap = evaluated.get<style::CirclePitchAlignment>() == style::AlignmentType::Map;
    const bool scaleWithMap = evaluated.get<style::CirclePitchScale>() == style::CirclePitchScaleType::Map;
    // Has to run before the drawables are visited, because tileBlocksCurrent judges them against
    // the generation settled here.
    beginTileBlocks(parameters);

    // The flag is cleared only once the buffer has been updated, so an apply that returns early,
    // with no drawables for example, leaves the rebuild for later.
    if (!evaluatedPropsUniformBuffer_ || propertiesUpdated_) {
        // A value that differs by feature has no constant, so the block carries a fallback in its
        // place, such as black for the colour or 5 for the radius.
        const Color color = evaluated.get<style::CircleColor>().constantOr(Color(0, 0, 0, 1));
        const Color stroke = evaluated.get<style::CircleStrokeColor>().constantOr(Color(0, 0, 0, 1));
        const CircleEvaluatedPropsUBO block{{color.r, color.g, color.b, color.a},
                                            {stroke.r, stroke.g, stroke.b, stroke.a},
                                            evaluated.get<style::CircleRadius>().constantOr(5.0f),
                                            evaluated.get<style::CircleBlur>().constantOr(0.0f),
                                            evaluated.get<style::CircleOpacity>().constantOr(1.0f),
                                            evaluated.get<style::CircleStrokeWidth>().constantOr(0.0f),
                                            evaluated.get<style::CircleStrokeOpacity>().constantOr(1.0f),
                                            scaleWithMap ? 1u : 0u,
                                            pitchWithMap ? 1u : 0u,
                                            0};
        context.emplaceOrUpdateUniformBuffer(evaluatedPropsUniformBuffer_, &block, sizeof(block));
        propertiesUpdated_ = false;
    }
    // Bound on each apply, even when the buffer was kept.
    group.mutableUniformBuffers().set(3, evaluatedPropsUniformBuffer_);

    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        if (!ownsTileDrawable(drawable) || !drawable.getShader()) {
            return;
        }
        // Saves the matrix and the upload while the camera and the style stand still.
        if (tileBlocksCurrent(drawable)) {
            return;
        }
        const PaintPropertyBinders* binders = drawableBinders(drawable);
        if (!binders) {
            return;
        }
        // Blends a binder's values for the current zoom. A binder the bucket lacks gives 0, which
        // also keeps the index within range.
        const auto factor = [&](std::size_t binder) {
            return binder < binders->size() ? (*binders)[binder].interpolationFactor(zoom) : 0.0f;
        };
        const UnwrappedTileID tileID = drawable.getTileID()->toUnwrapped();
        const mat4 matrix =
            getTileMatrix(tileID, parameters, evaluated.get<style::CircleTranslate>(),
                          evaluated.get<style::CircleTranslateAnchor>(), false, false, drawable, false);
        // Circles facing the viewer are extruded in clip space, with a factor for each axis.
        // Circles lying in the map are extruded in tile units instead, equal on both axes; one
        // zoom further in, a pixel covers half as many of them.
        std::array<float, 2> extrudeScale = parameters.pixelsToGLUnits;
        if (pitchWithMap) {
            const auto units = static_cast<float>(pixelsToTileUnits(zoom, tileID.canonical.z));
            extrudeScale = {units, units};
        }
        const CircleDrawableUBO block{toFloats(matrix),
                                      extrudeScale,
                                      factor(CircleBucket::CircleColor),
                                      factor(CircleBucket::CircleRadius),
                                      factor(CircleBucket::CircleBlur),
                                      factor(CircleBucket::CircleOpacity),
                                      factor(CircleBucket::CircleStrokeColor),
                                      factor(CircleBucket::CircleStrokeWidth),
                                      factor(CircleBucket::CircleStrokeOpacity),
                                      0,
                                      0,
                                      0};
        drawable.mutableUniformBuffers().createOrUpdate(1, &block, sizeof(block), context, false);
        // Marked only after the write. A drawable passed over above for want of a shader or
        // binders stays unmarked and is tried again on the next apply.
        markTileBlocksCurrent(drawable);
    });
}

} // namespace vlr
