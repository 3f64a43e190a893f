/*
 * Feeds the uniform blocks of fill drawables, rewriting only what may have changed. The layer-wide
 * colours, opacity and crossfade live in one buffer kept by the tweaker and shared through slot 4
 * of the group. Plain drawables (types 0 and 2) get a matrix and factors in slot 1 and are skipped
 * while those are still current. Pattern drawables (types 1 and 3) are rewritten on each call and
 * also get their image placement in slot 3.
 */
#include <vlr/renderer/layers/fill_layer_tweaker.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/shaders/fill_layer_ubo.hpp>
#include <vlr/style/layers/fill_layer.hpp>

#include <cmath>

namespace vlr {

using namespace shaders;

namespace {

std::array<float, 4> floatsOf(const Color& color) {
    return {color.r, color.g, color.b, color.a};
}

// Removes rounding noise below 1e-9 from powers of two before they are cut to integers, so that a
// scale just under 1 still gives 512 pixels and not 511.
double snapped(double value) {
    const double whole = std::round(value);
    return std::abs(whole - value) < 1e-9 ? whole : value;
}

} // namespace

void FillLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    // Unchecked cast: the evaluated properties must come from a fill layer.
    const auto& properties = static_cast<const EvaluatedFillLayer&>(*evaluatedProperties_);
    const auto& evaluated = properties.evaluated;
    gfx::Context& context = parameters.context;
    // Has to run before the first tileBlocksCurrent query below, and it runs while
    // propertiesUpdated_ still holds the value this call started with.
    beginTileBlocks(parameters);

    // After the first call, new style values reach the shaders only when propertiesUpdated_ is
    // set. Data-driven values leave fallbacks here: opaque black fill, fully transparent outline,
    // opacity 1.
    if (!evaluatedPropsUniformBuffer_ || propertiesUpdated_) {
        const FillEvaluatedPropsUBO block{
            floatsOf(evaluated.get<style::FillColor>().constantOr(Color(0, 0, 0, 1))),
            floatsOf(evaluated.get<style::FillOutlineColor>().constantOr(Color(0, 0, 0, 0))),
            evaluated.get<style::FillOpacity>().constantOr(1.0f),
            properties.crossfade.t,
            properties.crossfade.fromScale,
            properties.crossfade.toScale};
        context.emplaceOrUpdateUniformBuffer(evaluatedPropsUniformBuffer_, &block, sizeof(block));
        propertiesUpdated_ = false;
    }
    // Set on each call and not just after a rewrite, so a group that does not hold the shared
    // buffer yet receives it too.
    group.mutableUniformBuffers().set(4, evaluatedPropsUniformBuffer_);

    const double zoom = mapZoom(parameters);
    const auto integerZoom = static_cast<std::uint8_t>(zoom);
    const auto& pattern = evaluated.get<style::FillPattern>();
    const style::CrossFaded<style::expression::Image> images =
        pattern.isConstant() ? pattern.asConstant() : style::CrossFaded<style::expression::Image>{};

    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        if (!ownsTileDrawable(drawable) || !drawable.getShader()) {
            return;
        }
        const PaintPropertyBinders* binders = drawableBinders(drawable);
        const RenderTile* tile = drawable.tileData().renderTile;
        if (!binders || !tile) {
            return;
        }
        // The plain kinds read nothing of the tile's atlas; the pattern kinds follow it.
        const bool plain = drawable.getType() == 0 || drawable.getType() == 2;
        // Returning here keeps the slot 1 block from an earlier call. It relies on
        // markTileBlocksCurrent being called only after that block was written.
        if (plain && tileBlocksCurrent(drawable)) {
            return;
        }
        const auto [from, to] = placePattern(*binders, *tile, images, properties.crossfade);

        const UnwrappedTileID tileID = drawable.getTileID()->toUnwrapped();
        const mat4 matrix =
            getTileMatrix(tileID, parameters, evaluated.get<style::FillTranslate>(),
                          evaluated.get<style::FillTranslateAnchor>(), false, false, drawable, false);
        // Evaluated at the fractional zoom; a binder index out of range gives 0.
        const auto factor = [&](std::size_t binder) {
            return binder < binders->size() ? (*binders)[binder].interpolationFactor(static_cast<float>(zoom))
                                            : 0.0f;
        };
        auto& buffers = drawable.mutableUniformBuffers();
        switch (drawable.getType()) {
        case 0: {
            const FillDrawableUBO block{toFloats(matrix), factor(FillBucket::FillColor),
                                        factor(FillBucket::FillOpacity), 0, 0};
            buffers.createOrUpdate(1, &block, sizeof(block), context, false);
            // Marked after the write, so that a later call can skip this drawable. The pattern
            // cases never mark theirs.
            markTileBlocksCurrent(drawable);
            break;
        }
        case 2: {
            const FillOutlineDrawableUBO block{toFloats(matrix), factor(FillBucket::FillOutlineColor),
                                               factor(FillBucket::FillOpacity), 0, 0};
            buffers.createOrUpdate(1, &block, sizeof(block), context, false);
            markTileBlocksCurrent(drawable);
            break;
        }
        case 1:
        case 3: {
            const std::int32_t z = tileID.canonical.z;
            // The subtraction is done in double, so a tile deeper than the whole zoom gives a
            // fraction: zoom 13 and tile zoom 14 make 0.5.
            const double scale = snapped(std::exp2(static_cast<double>(integerZoom) - z));
            // Pixels per tile unit, with 8192 units across the tile. Whole zoom 5 on a zoom 3 tile
            // has scale 4, so 2048 pixels and a ratio of 0.25.
            const float tileRatio = 1.0f / static_cast<float>(8192.0 / (512.0 * scale));
            const auto tileSize = static_cast<std::int32_t>(512.0 * scale);
            // World pixel of the tile's left edge, wraps included. In the same example, x 5 with
            // wrap -1 is 2048 * (5 - 8) = -6144.
            const auto pixelX = static_cast<std::int32_t>(
                tileSize * (tileID.canonical.x + tileID.wrap * snapped(std::exp2(z))));
            const std::int32_t pixelY = tileSize * static_cast<std::int32_t>(tileID.canonical.y);
            // The pixel position travels as two 16-bit halves, each exact in a float. The split
            // also holds for negatives: -6144 becomes -1 and 59392, and -1 * 65536 + 59392 is
            // -6144 again.
            const FillPatternDrawableUBO block{
                toFloats(matrix),
                {static_cast<float>(pixelX >> 16), static_cast<float>(pixelY >> 16)},
                {static_cast<float>(pixelX & 0xFFFF), static_cast<float>(pixelY & 0xFFFF)},
                tileRatio,
                factor(FillBucket::FillPattern),
                factor(FillBucket::FillPattern),
                factor(FillBucket::FillOpacity)};
            buffers.createOrUpdate(1, &block, sizeof(block), context, false);
            const FillPatternTilePropsUBO tileBlock{patternCorners(from), patternCorners(to),
                                                    textureSize(drawable), 0, 0};
            buffers.createOrUpdate(3, &tileBlock, sizeof(tileBlock), context, false);
            break;
        }
        default:
            break;
        }
    });
}

} // namespace vlr
