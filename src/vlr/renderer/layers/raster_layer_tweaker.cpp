/*
 * Fills the uniform blocks that raster drawables read. The layer-wide block holds colour
 * adjustments already converted to factors, and is rewritten when its buffer is missing or the
 * properties changed. The matrix block is written per drawable on each call, since the camera may
 * have moved in between. Evaluated properties must be in place first: without them, or with an
 * empty group, a call does nothing.
 */
#include <vlr/renderer/layers/raster_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/shaders/raster_layer_ubo.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>
#include <numbers>

namespace vlr {

using namespace shaders;

namespace {

// The three weights sum to 1 at any angle. At 0 degrees they are {1, 0, 0}; at 120 degrees, where
// the cosine is -0.5, they come to {0, 0, 1}.
std::array<float, 3> spinWeights(float hueRotate) {
    const float angle = hueRotate * std::numbers::pi_v<float> / 180.0f;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float root3 = std::sqrt(3.0f);
    return {(2.0f * c + 1.0f) / 3.0f, (-root3 * s - c + 1.0f) / 3.0f, (root3 * s - c + 1.0f) / 3.0f};
}

// Positive input gives a negative factor that grows steeply: 0.5 gives about -0.996 and 1 about
// -999. Using 1.001 rather than 1 keeps the divisor above zero at full saturation. Negative input
// is just negated, so -1 gives 1.
float saturationFactor(float saturation) {
    return saturation > 0.0f ? 1.0f - 1.0f / (1.001f - saturation) : -saturation;
}

// Both branches meet at 1 for zero contrast; 0.5 gives 2, -0.5 gives 0.5 and -1 gives 0.
float contrastFactor(float contrast) {
    return contrast > 0.0f ? 1.0f / (1.0f - contrast) : 1.0f + contrast;
}

} // namespace

void RasterLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    const auto& evaluated = static_cast<const EvaluatedRasterLayer&>(*evaluatedProperties_).evaluated;
    gfx::Context& context = parameters.context;

    if (!evaluatedPropsUniformBuffer_ || propertiesUpdated_) {
        const RasterEvaluatedPropsUBO block{spinWeights(evaluated.get<style::RasterHueRotate>()),
                                            0,
                                            {0, 0},
                                            1,
                                            1,
                                            1,
                                            evaluated.get<style::RasterOpacity>(),
                                            evaluated.get<style::RasterBrightnessMin>(),
                                            evaluated.get<style::RasterBrightnessMax>(),
                                            saturationFactor(evaluated.get<style::RasterSaturation>()),
                                            contrastFactor(evaluated.get<style::RasterContrast>()),
                                            0,
                                            0};
        context.emplaceOrUpdateUniformBuffer(evaluatedPropsUniformBuffer_, &block, sizeof(block));
        propertiesUpdated_ = false;
    }
    // Set on each call, even when the block was not rewritten, so that a group passed in for the
    // first time also gets the existing buffer.
    group.mutableUniformBuffers().set(3, evaluatedPropsUniformBuffer_);

    // Pixel-aligned only while the camera rests: aligning a moving map makes it jitter.
    const TransformState& state = parameters.state;
    const bool aligned =
        !state.isRotating() && !state.isScaling() && !state.isPanning() && !state.isGestureInProgress();
    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        // A drawable without a tweaker of its own is still handled here; one that belongs to
        // another tweaker is left alone.
        const auto& owner = drawable.getLayerTweaker();
        if (owner && owner.get() != this) {
            return;
        }
        // Has no value until one of the first two branches fills it, so the last branch must
        // return before the upload below.
        mat4 matrix;
        if (const auto& tileID = drawable.getTileID()) {
            matrix = getTileMatrix(tileID->toUnwrapped(), parameters, {0, 0},
                                   style::TranslateAnchorType::Viewport, false, false, drawable, aligned);
        } else if (const auto* image = dynamic_cast<const RasterDrawableData*>(drawable.getData().get())) {
            matrix::multiply(matrix, parameters.transformParams.alignedProjMatrix, image->matrix);
        } else {
            Log::Error(Event::General,
                       "Invalid raster layer drawable: neither tile id nor image data is set.");
            return;
        }
        const RasterDrawableUBO block{toFloats(matrix)};
        drawable.mutableUniformBuffers().createOrUpdate(1, &block, sizeof(block), context, false);
    });
}

} // namespace vlr
