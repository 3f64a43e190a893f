/*
 * Fills the uniform blocks a background draws with, in one of two modes: a plain colour, or an
 * image pattern when the target image has a name. The group gets one block at slot 3 with what its
 * tiles share, and each tile drawable gets its matrix at slot 1, joined in pattern mode by the
 * tile's pixel origin. The blocks are written again on each apply that gets that far. A pattern
 * whose two images aren't both in the atlas disables the whole group until a later apply passes
 * that check.
 */
#include <vlr/renderer/layers/background_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/pattern_atlas.hpp>
#include <vlr/shaders/background_layer_ubo.hpp>
#include <vlr/style/layers/background_layer.hpp>

#include <cmath>

namespace vlr {

using namespace shaders;

namespace {

// Adding 1 steps over the border of the atlas entry, so an entry at x 10 starts its image at 11.
// The sum is cut to 16 bits before it becomes a float.
std::array<float, 2> topLeft(const ImagePosition& position) {
    return {static_cast<float>(static_cast<std::uint16_t>(position.x + 1)),
            static_cast<float>(static_cast<std::uint16_t>(position.y + 1))};
}

// The far edge lies one texel inside the entry's end: x 10 with w 34 gives 43, which leaves an
// image 32 texels wide.
std::array<float, 2> bottomRight(const ImagePosition& position) {
    return {static_cast<float>(static_cast<std::uint16_t>(position.x + position.w - 1)),
            static_cast<float>(static_cast<std::uint16_t>(position.y + position.h - 1))};
}

// Removes rounding noise from a power of two, because the integer casts further down truncate and
// could lose a pixel. 1.9999999999 becomes 2, while 0.5 is too far from a whole number and stays.
double snapped(double value) {
    const double whole = std::round(value);
    return std::abs(whole - value) < 1e-9 ? whole : value;
}

} // namespace

void BackgroundLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    const auto& properties = static_cast<const EvaluatedBackgroundLayer&>(*evaluatedProperties_);
    const auto& evaluated = properties.evaluated;
    const auto& pattern = evaluated.get<style::BackgroundPattern>();
    const float opacity = evaluated.get<style::BackgroundOpacity>();
    const bool patternMode = !pattern.to.id().empty();

    std::optional<ImagePosition> from;
    std::optional<ImagePosition> to;
    if (patternMode) {
        if (parameters.patternAtlas) {
            from = parameters.patternAtlas->getPattern(pattern.from.id());
            to = parameters.patternAtlas->getPattern(pattern.to.id());
        }
        // The fade needs both images, so one missing hides the layer. Returning here leaves
        // propertiesUpdated_ as it was.
        if (!from || !to) {
            group.setEnabled(false);
            return;
        }
    }
    // Undoes the disabling done by an earlier apply; without it the layer would stay hidden after
    // its images arrive.
    group.setEnabled(true);
    propertiesUpdated_ = false;

    gfx::Context& context = parameters.context;
    std::shared_ptr<gfx::Texture2D> texture;
    if (patternMode) {
        // The atlas is known to exist here, since without one both positions stay empty and the
        // apply has returned. Its texture may still be null, and then the drawables keep the
        // texture they have.
        if ((texture = parameters.patternAtlas->getAtlasTexture())) {
            texture->setSamplerConfiguration({gfx::TextureFilterType::Linear, gfx::TextureWrapType::Clamp,
                                              gfx::TextureWrapType::Clamp, true, false});
        }
        const BackgroundPatternPropsUBO block{topLeft(*from),
                                              bottomRight(*from),
                                              topLeft(*to),
                                              bottomRight(*to),
                                              from->displaySize(),
                                              to->displaySize(),
                                              properties.crossfade.fromScale,
                                              properties.crossfade.toScale,
                                              properties.crossfade.t,
                                              opacity};
        group.mutableUniformBuffers().createOrUpdate(3, &block, sizeof(block), context, false);
    } else {
        const Color& color = evaluated.get<style::BackgroundColor>();
        const BackgroundPropsUBO block{{color.r, color.g, color.b, color.a}, opacity, 0, 0, 0};
        group.mutableUniformBuffers().createOrUpdate(3, &block, sizeof(block), context, false);
    }

    const double zoom = mapZoom(parameters);
    // Truncated, so the pattern keeps one scale between whole zooms: 5.7 counts as 5.
    const auto n = static_cast<std::int32_t>(zoom);
    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        if (!ownsTileDrawable(drawable)) {
            return;
        }
        const UnwrappedTileID tileID = drawable.getTileID()->toUnwrapped();
        const mat4 matrix =
            getTileMatrix(tileID, parameters, {0.0f, 0.0f}, style::TranslateAnchorType::Viewport, false,
                          false, drawable, false);
        if (!patternMode) {
            const BackgroundDrawableUBO block{toFloats(matrix)};
            drawable.mutableUniformBuffers().createOrUpdate(1, &block, sizeof(block), context, false);
            return;
        }
        // Whatever else is bound to the unit, the pattern comes from the atlas.
        if (texture) {
            drawable.setTexture(texture, 0);
        }
        const std::int32_t z = tileID.canonical.z;
        // A zoom 4 tile with n at 5 has scale 2 and spans 1024 pixels.
        const double scale = snapped(std::exp2(n - z));
        const auto tileSize = static_cast<std::int32_t>(512.0 * scale);
        // The tile's left edge in pixels of the whole world, with each wrap adding a full row of
        // tiles. For the 1024 pixel tile above, x 3 gives 3072, and with wrap -1 it gives (3 - 16)
        // * 1024 = -13312.
        const auto pixelX = static_cast<std::int32_t>(
            (tileID.canonical.x + tileID.wrap * snapped(std::exp2(z))) * static_cast<double>(tileSize));
        const std::int32_t pixelY = static_cast<std::int32_t>(tileID.canonical.y) * tileSize;
        const float quotient = static_cast<float>(8192.0 / (scale * 512.0));
        const BackgroundPatternDrawableUBO block{
            toFloats(matrix),
            {static_cast<float>(pixelX >> 16), static_cast<float>(pixelY >> 16)},
            {static_cast<float>(pixelX & 0xFFFF), static_cast<float>(pixelY & 0xFFFF)},
            quotient == 0.0f ? 0.0f : 1.0f / quotient,
            0,
            0,
            0};
        drawable.mutableUniformBuffers().createOrUpdate(1, &block, sizeof(block), context, false);
    });
}

} // namespace vlr
