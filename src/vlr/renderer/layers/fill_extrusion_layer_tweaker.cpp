/*
 * Refreshes the uniform blocks that extruded fills are drawn with. A group without drawables, or a
 * tweaker without evaluated properties, is left untouched. Otherwise the layer-wide block goes
 * into slot 4 of the group, and then each drawable that passes the checks gets its matrix and
 * factors in slot 1 and its pattern placement in slot 3. No block is kept back as still current,
 * so matrix, zoom factors and light follow the parameters of each call.
 */
#include <vlr/renderer/layers/fill_extrusion_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/fill_extrusion_bucket.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_light.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/shaders/fill_extrusion_layer_ubo.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/tile/tile_render_data.hpp>

#include <cmath>

namespace vlr {

using namespace shaders;

namespace {

// Pulls a value within 1e-9 of a whole number onto it and leaves fractions such as 0.5 alone. The
// results are later floored or cut to integers, where 0.9999999999 * 512 would become 511 instead
// of 512 and shift the pattern by a pixel per tile.
double snapped(double value) {
    const double whole = std::round(value);
    return std::abs(whole - value) < 1e-9 ? whole : value;
}

} // namespace

// Halves or doubles with each zoom step: -1/4096 at zoom 0, -4 at zoom 14 (16384 / 512 / 8). The
// sign is negative at every zoom.
float FillExtrusionLayerTweaker::heightFactor(std::uint8_t tileZoom) {
    return static_cast<float>(-std::exp2(static_cast<double>(tileZoom)) / 512.0 / 8.0);
}

void FillExtrusionLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    // The cast is unchecked, so the properties handed to this tweaker must be those of a
    // fill-extrusion layer.
    const auto& properties = static_cast<const EvaluatedFillExtrusionLayer&>(*evaluatedProperties_);
    const auto& evaluated = properties.evaluated;
    gfx::Context& context = parameters.context;

    // The light follows the map's rotation, so the block is written every frame.
    const EvaluatedLight light = parameters.evaluatedLight ? *parameters.evaluatedLight : EvaluatedLight();
    const Color lightColor = light.get<style::LightColor>();
    const auto color = evaluated.get<style::FillExtrusionColor>().constantOr(Color(0, 0, 0, 1));
    // Colour, base and height may vary per feature; the block then holds the fallbacks opaque
    // black, 0 and 0. The field order must match the block's declaration, since the initialiser is
    // positional.
    const FillExtrusionPropsUBO props{{color.r, color.g, color.b, color.a},
                                      {lightColor.r, lightColor.g, lightColor.b},
                                      0,
                                      light.positionForBearing(parameters.state),
                                      evaluated.get<style::FillExtrusionBase>().constantOr(0.0f),
                                      evaluated.get<style::FillExtrusionHeight>().constantOr(0.0f),
                                      light.get<style::LightIntensity>(),
                                      evaluated.get<style::FillExtrusionVerticalGradient>() ? 1.0f : 0.0f,
                                      evaluated.get<style::FillExtrusionOpacity>(),
                                      properties.crossfade.t,
                                      properties.crossfade.fromScale,
                                      properties.crossfade.toScale,
                                      0};
    group.mutableUniformBuffers().createOrUpdate(4, &props, sizeof(props), context, false);
    // The flag is not consulted here, because the block above is written on each call that gets
    // this far.
    propertiesUpdated_ = false;

    const double zoom = mapZoom(parameters);
    // Pattern positions use the whole zoom, so they hold still between zoom steps, while the
    // interpolation factors below use the fractional one.
    const auto integerZoom = static_cast<std::int32_t>(zoom);
    const auto& pattern = evaluated.get<style::FillExtrusionPattern>();
    const style::CrossFaded<style::expression::Image> images =
        pattern.isConstant() ? pattern.asConstant() : style::CrossFaded<style::expression::Image>{};

    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        // The tile ID is dereferenced further down, which only drawables past this check reach.
        if (!ownsTileDrawable(drawable) || !drawable.getShader()) {
            return;
        }
        const PaintPropertyBinders* binders = drawableBinders(drawable);
        const RenderTile* tile = drawable.tileData().renderTile;
        if (!binders || !tile) {
            return;
        }
        std::optional<ImagePosition> from;
        std::optional<ImagePosition> to;
        // Type 0 looks both images up directly in the tile's render data, and without render data
        // both stay empty. The other types go through placePattern, which also gets the binders
        // and the crossfade.
        if (drawable.getType() != 0) {
            const auto placed = placePattern(*binders, *tile, images, properties.crossfade);
            from = placed.from;
            to = placed.to;
        } else if (tile->renderData) {
            from = tile->renderData->getPattern(images.from.id());
            to = tile->renderData->getPattern(images.to.id());
        }

        const UnwrappedTileID tileID = drawable.getTileID()->toUnwrapped();
        const mat4 matrix =
            getTileMatrix(tileID, parameters, evaluated.get<style::FillExtrusionTranslate>(),
                          evaluated.get<style::FillExtrusionTranslateAnchor>(), true, false, drawable, false);
        const std::int32_t z = tileID.canonical.z;
        // Size of the tile at the whole zoom relative to 512 pixels. Whole zoom 13 with a zoom 14
        // tile gives 0.5, hence 256 pixels.
        const double scale = snapped(std::exp2(static_cast<double>(integerZoom - z)));
        const double tileSize = std::floor(512.0 * scale);
        // Pixel position of the tile's left edge in the world, where each wrap adds a full row of
        // 2^z tiles. It is split into 16-bit halves below because a float cannot hold every large
        // integer exactly: tile x 8000 at 512 pixels is 4096000, stored as 62 and 32768.
        const auto pixelX = static_cast<std::int32_t>(
            tileSize * (tileID.canonical.x + tileID.wrap * snapped(std::exp2(static_cast<double>(z)))));
        const auto pixelY = static_cast<std::int32_t>(tileSize * tileID.canonical.y);
        // A binder index past the end yields 0 rather than reading out of bounds.
        const auto factor = [&](std::size_t binder) {
            return binder < binders->size() ? (*binders)[binder].interpolationFactor(static_cast<float>(zoom))
                                            : 0.0f;
        };
        const float patternFactor = factor(FillExtrusionBucket::FillExtrusionPattern);
        const FillExtrusionDrawableUBO block{
            toFloats(matrix),
            {static_cast<float>(pixelX >> 16), static_cast<float>(pixelY >> 16)},
            {static_cast<float>(pixelX & 0xFFFF), static_cast<float>(pixelY & 0xFFFF)},
            heightFactor(static_cast<std::uint8_t>(z)),
            1.0f / static_cast<float>(8192.0 / (512.0 * scale)),
            factor(FillExtrusionBucket::FillExtrusionBase),
            factor(FillExtrusionBucket::FillExtrusionHeight),
            factor(FillExtrusionBucket::FillExtrusionColor),
            patternFactor,
            patternFactor,
            0};
        auto& buffers = drawable.mutableUniformBuffers();
        buffers.createOrUpdate(1, &block, sizeof(block), context, false);
        const FillExtrusionTilePropsUBO tileBlock{patternCorners(from), patternCorners(to),
                                                  textureSize(drawable), 0, 0};
        buffers.createOrUpdate(3, &tileBlock, sizeof(tileBlock), context, false);
    });
}

} // namespace vlr
