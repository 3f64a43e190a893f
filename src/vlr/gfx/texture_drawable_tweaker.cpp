/*
 * Sets the filtering of a tile's glyph and icon textures and binds one or both to a drawable. Both
 * entry points end in the same step: init() binds with linear filtering, having no camera state to
 * go by, and execute() binds again with a choice made from the current camera.
 */
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/shader.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/texture_drawable_tweaker.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>

namespace vlr::gfx {

namespace {
SamplerConfiguration clampedSampler(bool linear) {
    return {linear ? TextureFilterType::Linear : TextureFilterType::Nearest, TextureWrapType::Clamp,
            TextureWrapType::Clamp, true, false};
}
} // namespace

void TextureDrawableTweaker::init(Drawable& drawable) {
    apply(drawable, true);
}

void TextureDrawableTweaker::execute(Drawable& drawable, PaintParameters& parameters) {
    const auto& state = parameters.state;
    // Without `pitchAware` the map counts as pitched, which makes `linear` true in both formulas
    // below.
    const bool pitched = options_.pitchAware ? state.getPitch() != 0 : true;
    const bool moving = state.isRotating() || state.isScaling() || state.isPanning();
    const bool linear = options_.preferFirst ? (moving || pitched || !options_.nearestWhenStill)
                                             : (options_.linearA || options_.linearB || moving || pitched);
    apply(drawable, linear);
}

void TextureDrawableTweaker::apply(Drawable& drawable, bool linear) {
    if (!drawable.getShader() || !enabled_ || !textures_) {
        return;
    }
    const auto& first = textures_->glyph;
    const auto& second = textures_->icon;
    // The glyph texture is filtered linearly whatever was chosen; `linear` affects the icon
    // texture alone.
    if (first) {
        first->setSamplerConfiguration(clampedSampler(true));
    }
    if (second) {
        second->setSamplerConfiguration(clampedSampler(linear));
    }
    // Slots past the second are ignored by the drawable.
    if (options_.useTwoTextures && drawable.getShader()->getSamplerLocation(1)) {
        drawable.setTexture(first, options_.textureSlot);
        drawable.setTexture(second, options_.secondTextureSlot);
    } else {
        // Also reached when two textures are wanted but the shader samples nothing at slot 1.
        drawable.setTexture(options_.preferFirst ? first : second, options_.textureSlot);
    }
}

} // namespace vlr::gfx
