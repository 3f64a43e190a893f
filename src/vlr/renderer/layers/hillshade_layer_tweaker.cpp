/*
 * Prepares the uniform blocks for shading relief. The three colours share one buffer, rewritten
 * only after a property change and attached to slot 3 of the group. Light direction and
 * exaggeration are worked out once per call and copied into each tile's slot 2 block beside its
 * latitudes, while slot 1 holds the matrix. Because the direction travels with the tiles, turning
 * the map needs no rewrite of the colours.
 */
#include <vlr/renderer/layers/hillshade_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/shaders/hillshade_layer_ubo.hpp>
#include <vlr/style/layers/hillshade_layer.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vlr {

using namespace shaders;

namespace {

std::array<float, 4> colour(const Color& color) {
    return {color.r, color.g, color.b, color.a};
}

// The latitude of a row's top edge at zoom z.
double latitude(std::uint32_t row, std::uint8_t z) {
    // Inverse Web Mercator: a runs from pi at the top of the world to -pi at the bottom, and the
    // latitude is atan(sinh(a)). Row 0 gives about 85.05 degrees at any zoom; row 1 at zoom 1
    // gives a = 0, the equator.
    const double a = std::numbers::pi - row * 2 * std::numbers::pi / std::exp2(z);
    return std::atan((std::exp(a) - std::exp(-a)) / 2) * 180 / std::numbers::pi;
}

} // namespace

void HillshadeLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    // Unchecked cast, so the properties must be those of a hillshade layer.
    const auto& evaluated = static_cast<const EvaluatedHillshadeLayer&>(*evaluatedProperties_).evaluated;
    gfx::Context& context = parameters.context;

    if (!evaluatedPropsUniformBuffer_ || propertiesUpdated_) {
        const HillshadeEvaluatedPropsUBO block{colour(evaluated.get<style::HillshadeHighlightColor>()),
                                               colour(evaluated.get<style::HillshadeShadowColor>()),
                                               colour(evaluated.get<style::HillshadeAccentColor>())};
        context.emplaceOrUpdateUniformBuffer(evaluatedPropsUniformBuffer_, &block, sizeof(block));
        propertiesUpdated_ = false;
    }
    group.mutableUniformBuffers().set(3, evaluatedPropsUniformBuffer_);

    // Degrees to radians before the bearing is taken off: 90 becomes about 1.571. With the
    // viewport anchor the light keeps its place on the screen while the map turns. The result is
    // not brought back into a fixed range.
    float direction =
        evaluated.get<style::HillshadeIlluminationDirection>() * std::numbers::pi_v<float> / 180.0f;
    if (evaluated.get<style::HillshadeIlluminationAnchor>() ==
        style::HillshadeIlluminationAnchorType::Viewport) {
        direction -= static_cast<float>(parameters.state.getBearing());
    }
    const float exaggeration = evaluated.get<style::HillshadeExaggeration>();

    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        if (!ownsTileDrawable(drawable)) {
            return;
        }
        const OverscaledTileID& tileID = *drawable.getTileID();
        const mat4 matrix = getTileMatrix(tileID.toUnwrapped(), parameters, {0, 0},
                                          style::TranslateAnchorType::Viewport, false, false, drawable, true);
        const HillshadeDrawableUBO drawableBlock{toFloats(matrix)};
        drawable.mutableUniformBuffers().createOrUpdate(1, &drawableBlock, sizeof(drawableBlock), context,
                                                        false);

        const CanonicalTileID& canonical = tileID.canonical;
        const std::uint32_t lastRow = static_cast<std::uint32_t>(std::exp2(canonical.z)) - 1;
        // Latitudes come from the canonical tile, so wrapped copies of a tile get equal values.
        // For y 1 at zoom 2 they are about 66.51 and 0 degrees.
        const HillshadeTilePropsUBO tileBlock{
            {static_cast<float>(latitude(canonical.y, canonical.z)),
             static_cast<float>(latitude(std::min(canonical.y + 1, lastRow), canonical.z))},
            {exaggeration, direction}};
        drawable.mutableUniformBuffers().createOrUpdate(2, &tileBlock, sizeof(tileBlock), context, false);
    });
}

} // namespace vlr
