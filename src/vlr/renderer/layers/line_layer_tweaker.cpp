/*
 * Fills the uniform blocks that line drawables are drawn with. One block of evaluated paint
 * properties is shared by the layer group and rebuilt only when the properties change; the others
 * belong to a drawable and are laid out by its type number. Types 0 and 1 keep their blocks while
 * these are current, whereas the pattern and dash types are rewritten at each apply because they
 * carry the crossfade. A dash drawable also gets its texture here, from the line atlas of the
 * paint parameters.
 */
#include <vlr/renderer/layers/line_layer_tweaker.hpp>

#include <vlr/geometry/line_atlas.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/layer_group_drawables.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/shaders/line_layer_ubo.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/util/logging.hpp>

#include <algorithm>
#include <cmath>

namespace vlr {

using namespace shaders;

namespace {

// A dash pattern of no length scales to nothing rather than to infinity.
float inverse(double value) {
    // An infinite or NaN value gives 0 too, so no such number reaches a uniform block. A value of
    // 4 gives 0.25.
    return value == 0.0 || !std::isfinite(value) ? 0.0f : static_cast<float>(1.0 / value);
}

} // namespace

void LineLayerTweaker::apply(LayerGroupBase& group, const PaintParameters& parameters) {
    // The evaluated properties are dereferenced right below, so a layer without them must leave
    // here.
    if (group.getDrawableCount() == 0 || !evaluatedProperties_) {
        return;
    }
    const auto& properties = static_cast<const EvaluatedLineLayer&>(*evaluatedProperties_);
    const auto& evaluated = properties.evaluated;
    const auto& crossfade = properties.crossfade;
    gfx::Context& context = parameters.context;
    beginTileBlocks(parameters);

    const auto& pattern = evaluated.get<style::LinePattern>();
    // A data-driven pattern has no single pair of images for the layer: placePattern then gets an
    // empty pair along with the tile's binders.
    const style::CrossFaded<style::expression::Image> images =
        pattern.isConstant() ? pattern.asConstant() : style::CrossFaded<style::expression::Image>{};
    const auto zoom = static_cast<float>(mapZoom(parameters));
    // Truncated, so 14.7 gives 14. Pattern and dash lengths are scaled by this whole zoom and
    // change in steps, while the line's ratio and the binder factors follow the fractional zoom.
    const auto integerZoom = static_cast<std::uint8_t>(zoom);

    // A data-driven property has no constant, so its slot takes the default written here, such as
    // width 1 or opacity 1. The flag is cleared only once the new block is in the buffer.
    if (!evaluatedPropsUniformBuffer_ || propertiesUpdated_) {
        const Color color = evaluated.get<style::LineColor>().constantOr(Color(0, 0, 0, 1));
        const LineEvaluatedPropsUBO block{{color.r, color.g, color.b, color.a},
                                          evaluated.get<style::LineBlur>().constantOr(0.0f),
                                          evaluated.get<style::LineOpacity>().constantOr(1.0f),
                                          evaluated.get<style::LineGapWidth>().constantOr(0.0f),
                                          evaluated.get<style::LineOffset>().constantOr(0.0f),
                                          evaluated.get<style::LineWidth>().constantOr(1.0f),
                                          evaluated.floorWidth.constantOr(1.0f),
                                          0,
                                          0};
        context.emplaceOrUpdateUniformBuffer(evaluatedPropsUniformBuffer_, &block, sizeof(block));
        propertiesUpdated_ = false;
    }
    // Set on the group at each apply, even when the buffer was not rebuilt, and shared by its
    // drawables at index 3.
    group.mutableUniformBuffers().set(3, evaluatedPropsUniformBuffer_);

    visitLayerGroupDrawables(group, [&](gfx::Drawable& drawable) {
        if (!ownsTileDrawable(drawable) || !drawable.getShader()) {
            return;
        }
        const PaintPropertyBinders* binders = drawableBinders(drawable);
        const RenderTile* tile = drawable.tileData().renderTile;
        if (!binders || !tile) {
            return;
        }
        // Simple and gradient lines read nothing of the tile's atlas or of the dash atlas.
        const bool plain = drawable.getType() == 0 || drawable.getType() == 1;
        // Leaving early spares the matrix and the binder factors. Only types 0 and 1 mark their
        // blocks as current below; a pattern or dash drawable must go on, since its crossfade
        // values can change with the frame.
        if (plain && tileBlocksCurrent(drawable)) {
            return;
        }
        // Only the pattern case uses these two positions.
        const auto [from, to] = placePattern(*binders, *tile, images, crossfade);
        // Tells how far the current zoom lies between the two zoom stops a binder's vertex values
        // were made for. An index beyond the binders gives 0.
        const auto factor = [&](std::size_t binder) {
            return binder < binders->size() ? (*binders)[binder].interpolationFactor(zoom) : 0.0f;
        };

        const UnwrappedTileID tileID = drawable.getTileID()->toUnwrapped();
        const auto matrix = toFloats(getTileMatrix(tileID, parameters, evaluated.get<style::LineTranslate>(),
                                                   evaluated.get<style::LineTranslateAnchor>(), false, false,
                                                   drawable, false));
        const std::uint8_t z = tileID.canonical.z;
        // Turns tile units into pixels at the fractional zoom: where a pixel spans 16 tile units,
        // the ratio is 0.0625.
        const float ratio = inverse(pixelsToTileUnits(zoom, z));
        auto& buffers = drawable.mutableUniformBuffers();
        switch (drawable.getType()) {
        case 0: {
            const LineDrawableUBO block{matrix,
                                        ratio,
                                        factor(LineBucket::LineColor),
                                        factor(LineBucket::LineBlur),
                                        factor(LineBucket::LineOpacity),
                                        factor(LineBucket::LineGapWidth),
                                        factor(LineBucket::LineOffset),
                                        factor(LineBucket::LineWidth),
                                        0};
            buffers.createOrUpdate(1, &block, sizeof(block), context, false);
            markTileBlocksCurrent(drawable);
            break;
        }
        case 1: {
            const LineGradientDrawableUBO block{matrix,
                                                ratio,
                                                factor(LineBucket::LineBlur),
                                                factor(LineBucket::LineOpacity),
                                                factor(LineBucket::LineGapWidth),
                                                factor(LineBucket::LineOffset),
                                                factor(LineBucket::LineWidth),
                                                0,
                                                0};
            buffers.createOrUpdate(1, &block, sizeof(block), context, false);
            markTileBlocksCurrent(drawable);
            break;
        }
        case 2: {
            // The pattern binder keeps both images' factors alike.
            const float patternFactor = factor(LineBucket::LinePattern);
            // The values are matched to the block by position. Offset stands before gap width
            // here, unlike in the other blocks, and as the factors are all floats a swap would
            // compile unnoticed.
            const LinePatternDrawableUBO block{matrix,
                                               ratio,
                                               factor(LineBucket::LineBlur),
                                               factor(LineBucket::LineOpacity),
                                               factor(LineBucket::LineOffset),
                                               factor(LineBucket::LineGapWidth),
                                               factor(LineBucket::LineWidth),
                                               patternFactor,
                                               patternFactor};
            buffers.createOrUpdate(1, &block, sizeof(block), context, false);
            // The second of the four scales is taken at the whole zoom, so the pattern keeps its
            // size on the tile between zoom levels; the last two scale the outgoing and the
            // incoming image of the crossfade.
            const LinePatternTilePropsUBO tileBlock{patternCorners(from),
                                                    patternCorners(to),
                                                    {parameters.pixelRatio,
                                                     inverse(pixelsToTileUnits(integerZoom, z)),
                                                     crossfade.fromScale, crossfade.toScale},
                                                    textureSize(drawable),
                                                    crossfade.t,
                                                    0};
            buffers.createOrUpdate(2, &tileBlock, sizeof(tileBlock), context, false);
            break;
        }
        case 3: {
            const auto* line = dynamic_cast<const LineDrawableData*>(drawable.getData().get());
            // Without the cap or an atlas no dash pattern can be looked up, and the drawable's
            // blocks stay as they were.
            if (!line || !parameters.lineAtlas) {
                break;
            }
            const auto& dashes = evaluated.get<style::LineDasharray>();
            // The outgoing and the incoming dash array share one entry, and round caps have an
            // entry of their own.
            DashPatternTexture& entry =
                parameters.lineAtlas->findOrCreateDashPattern(dashes.from, dashes.to, line->roundCap);
            // Looked up only while slot 0 is empty. If the entry has no texture yet, the drawable
            // is disabled and the slot stays empty, so the next apply tries again and enables it
            // once there is one.
            if (!drawable.getTexture(0)) {
                const auto texture = entry.getTexture();
                drawable.setEnabled(texture != nullptr);
                if (texture) {
                    drawable.setTexture(texture, 0);
                }
            }
            const DashPatternPosition& a = entry.getFrom();
            const DashPatternPosition& b = entry.getTo();
            // Taken at the whole zoom; between zoom levels only the crossfade scales change the
            // dash lengths.
            const double unitsPerPixel = pixelsToTileUnits(integerZoom, z);
            const double widthA = static_cast<double>(a.width) * crossfade.fromScale;
            const double widthB = static_cast<double>(b.width) * crossfade.toScale;
            // The first number of each pair turns a distance in tile units into repeats of the
            // pattern: a width of 8 with a scale of 2 and 4 units per pixel repeats each 64 units,
            // so it is 1/64. A pattern of width 0 gives 0.
            const LineSDFDrawableUBO block{matrix,
                                           {inverse(widthA * unitsPerPixel), -a.height / 2.0f},
                                           {inverse(widthB * unitsPerPixel), -b.height / 2.0f},
                                           a.y,
                                           b.y,
                                           ratio,
                                           factor(LineBucket::LineColor),
                                           factor(LineBucket::LineBlur),
                                           factor(LineBucket::LineOpacity),
                                           factor(LineBucket::LineGapWidth),
                                           factor(LineBucket::LineOffset),
                                           factor(LineBucket::LineWidth),
                                           factor(LineBucket::LineFloorWidth),
                                           0,
                                           0};
            buffers.createOrUpdate(1, &block, sizeof(block), context, false);
            // The shorter of the two scaled patterns sets the edge softness for both. With an
            // atlas 512 wide, a shorter width of 8 and a pixel ratio of 1, the block gets 512 /
            // 2048 / 2 = 0.125; a pixel ratio of 2 halves it, for sharper edges.
            const double narrowest = std::min(widthA, widthB) * 256.0 * parameters.pixelRatio;
            const LineSDFTilePropsUBO tileBlock{
                static_cast<float>(entry.getSize().width) * inverse(narrowest) / 2.0f, crossfade.t, 0, 0};
            buffers.createOrUpdate(2, &tileBlock, sizeof(tileBlock), context, false);
            break;
        }
        default:
            // Reported at each apply that meets such a drawable; the others are still served.
            Log::Error(Event::General,
                       "LineLayerTweaker: unknown line type: " + std::to_string(drawable.getType()));
            break;
        }
    });
}

} // namespace vlr
