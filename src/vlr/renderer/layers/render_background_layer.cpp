/*
 * Covers the view with one quad per tile, drawn in a plain colour or a pattern. Evaluation settles
 * the property values and the render passes, preparation puts the pattern images into the atlas,
 * and the update then brings the tile group in line with the current cover: it drops quads that no
 * longer fit, keeps those that do and builds the rest. The passes are worked out by one helper in
 * both evaluation and update, so that the drawables sit in the passes the layer announced.
 */
#include <vlr/renderer/layers/render_background_layer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/crossfade.hpp>
#include <vlr/renderer/layers/background_layer_tweaker.hpp>
#include <vlr/renderer/pattern_atlas.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/util/tile_cover.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlr {

namespace {

// The opaque pass is open only to a background that hides everything below it. A colour with alpha
// 1 at opacity 1 gets both passes; opacity 0.9, alpha 0.5 or any pattern leaves the translucent
// one. Zero opacity also yields translucent here, so callers must treat that case themselves.
RenderPass passesFor(float opacity, bool hasPattern, const Color& color) {
    if (opacity < 1.0f || hasPattern || color.a < 1.0f) {
        return RenderPass::Translucent;
    }
    return RenderPass::Opaque | RenderPass::Translucent;
}

} // namespace

RenderBackgroundLayer::RenderBackgroundLayer(Immutable<style::BackgroundLayerImpl> impl)
    : TypedRenderLayer(impl) {}

RenderBackgroundLayer::~RenderBackgroundLayer() = default;

void RenderBackgroundLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedBackgroundLayer>(
        typedImpl(),
        evaluateSelectively<style::BackgroundPaintProperties>(unevaluated_, evaluated().evaluated, parameters,
                                                              !evaluatedOnce_),
        crossfadeParameters(parameters));
    const auto& values = properties->evaluated;
    const float opacity = values.get<style::BackgroundOpacity>();
    // Asks the style's own property rather than the evaluated one, so a layer with a pattern set
    // counts as patterned even while the evaluated image name is empty.
    const bool hasPattern = !impl().paint.get<style::BackgroundPattern>().value.isUndefined();
    const std::uint8_t passes =
        opacity == 0.0f
            ? 0
            : static_cast<std::uint8_t>(passesFor(opacity, hasPattern, values.get<style::BackgroundColor>()));
    takeEvaluated(std::move(properties), passes);
}

// The fade is complete at exactly 1; any other value reports the layer as still fading.
bool RenderBackgroundLayer::isCrossfading() const {
    return evaluated().crossfade.t != 1.0f;
}

void RenderBackgroundLayer::prepare(const LayerPrepareParameters& parameters) {
    const auto& pattern = evaluated().evaluated.get<style::BackgroundPattern>();
    if (pattern.to.id().empty() || !parameters.patternAtlas) {
        return;
    }
    // During a fade both the outgoing and the incoming image are needed, so both are looked up. An
    // image already in the atlas is not added again, and one that the image manager does not have
    // is passed over without an error.
    for (const std::string& id : {pattern.from.id(), pattern.to.id()}) {
        if (parameters.patternAtlas->getPattern(id) || !parameters.imageManager) {
            continue;
        }
        if (const style::Image::Impl* image = parameters.imageManager->getImage(id)) {
            parameters.patternAtlas->addPattern(*image);
        }
    }
}

// There is no solid colour when a pattern is set or the opacity is not above zero; the negated
// comparison also turns away NaN.
std::optional<Color> RenderBackgroundLayer::solidBackgroundColor() const {
    const auto& values = evaluated().evaluated;
    const float opacity = values.get<style::BackgroundOpacity>();
    if (!values.get<style::BackgroundPattern>().from.id().empty() || !(opacity > 0.0f)) {
        return std::nullopt;
    }
    const Color& color = values.get<style::BackgroundColor>();
    // Opacity scales all four channels, not alpha alone: {1, 0, 0, 1} at opacity 0.5 becomes {0.5,
    // 0, 0, 0.5}.
    return Color(color.r * opacity, color.g * opacity, color.b * opacity, color.a * opacity);
}

void RenderBackgroundLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context,
                                   const TransformState& state,
                                   const std::shared_ptr<UpdateParameters>& updateParameters,
                                   const RenderTree&, UniqueChangeRequestVec& changes) {
    const auto& values = evaluated().evaluated;
    const float opacity = values.get<style::BackgroundOpacity>();
    // Clamping comes before the cast because a negative or too large double would not fit the
    // 8-bit type. The fraction is dropped, so zoom 14.7 covers with tiles of zoom 14.
    const auto zoom = static_cast<std::uint8_t>(std::clamp(state.getZoom(), 0.0, 255.0));

    util::TileCoverParameters coverParameters{state};
    if (updateParameters) {
        coverParameters.tileLodMinRadius = updateParameters->detailMinRadius;
        coverParameters.tileLodScale = updateParameters->detailScale;
        coverParameters.tileLodPitchThreshold = updateParameters->detailPitchThreshold;
    }
    const std::vector<OverscaledTileID> cover = util::tileCover(coverParameters, zoom);
    if (cover.empty() || opacity == 0.0f) {
        clearAllDrawables();
        return;
    }
    // The program follows the evaluated image name, while the passes below follow the style's
    // property, as they do in evaluation.
    const bool patternMode = !values.get<style::BackgroundPattern>().to.id().empty();
    const bool hasPattern = !impl().paint.get<style::BackgroundPattern>().value.isUndefined();
    const RenderPass passes = passesFor(opacity, hasPattern, values.get<style::BackgroundColor>());

    if (!tileLayerGroup<BackgroundLayerTweaker>(context, changes)) {
        return;
    }
    auto& tileGroup = static_cast<TileLayerGroup&>(*layerGroup_);

    std::shared_ptr<gfx::Shader>& shaderSlot = patternMode ? patternShader_ : plainShader_;
    // The shader is kept once found. If the lookup fails the slot stays empty, the drawables are
    // cleared and the next update tries again.
    if (!shaderSlot) {
        // The family's variant without uniform properties, as the context's generic lookup gives it.
        const std::string name = patternMode ? "BackgroundPatternShader" : "BackgroundShader";
        if (const auto group = shaders.getShaderGroup(name)) {
            shaderSlot = group->getOrCreateShader(context, {}, "a_pos");
        }
    }
    if (!shaderSlot) {
        clearAllDrawables();
        return;
    }
    const std::shared_ptr<gfx::Shader> shader = shaderSlot;

    // A tile that left the cover loses its quad. So does one drawn for other passes or with the
    // other program: kept, it would be drawn again beside its replacement.
    std::vector<std::pair<RenderPass, OverscaledTileID>> stale;
    tileGroup.visitTileDrawables(
        [&](RenderPass pass, const OverscaledTileID& id, const gfx::Drawable& drawable) {
            if (pass != passes || drawable.getShader() != shader ||
                std::find(cover.begin(), cover.end(), id) == cover.end()) {
                stale.emplace_back(pass, id);
            }
        });
    // Removal waits until the visit is over, so the group is not changed while it is being walked.
    // A tile listed twice does no harm to the count, which adds what each removal returns.
    for (const auto& [pass, id] : stale) {
        statistics_.drawablesRemoved += tileGroup.removeDrawables(pass, id).size();
    }

    std::unique_ptr<gfx::DrawableBuilder> builder;
    const auto vertices = RenderStaticData::tileVertices();
    const auto indices = RenderStaticData::quadTriangleIndices();
    const auto segments = RenderStaticData::tileTriangleSegments();
    const auto* vertexBytes = static_cast<const std::uint8_t*>(vertices->getRawData());
    const std::size_t vertexByteCount = vertices->elements() * sizeof(FillVertex);

    for (const OverscaledTileID& id : cover) {
        // The visitor does nothing; its count alone tells whether the tile still has a quad. Stale
        // ones are gone by now, so whatever is found has the right passes and shader and can stay.
        if (tileGroup.visitDrawables(passes, id, [](const gfx::Drawable&) {}) > 0) {
            continue;
        }
        // Created for the first tile that needs a quad and reused for the others, so an update
        // with an unchanged cover creates no builder.
        if (!builder) {
            builder = context.createDrawableBuilder("background");
            builder->setRenderPass(passes);
            builder->setShader(shader);
            builder->setDepthType(gfx::DepthMaskType::ReadWrite);
            // Blending depends on nothing but the passes. A change of passes makes the old quads
            // stale, so a kept drawable never has the wrong blend mode.
            builder->setColorMode(passes == (RenderPass::Opaque | RenderPass::Translucent)
                                      ? gfx::ColorMode::unblended()
                                      : gfx::ColorMode::alphaBlended());
        }
        // Each quad gets its own copy of the tile's vertex bytes. The count is bytes divided by 4,
        // the size of two 16-bit integers.
        builder->setRawVertices(std::vector<std::uint8_t>(vertexBytes, vertexBytes + vertexByteCount),
                                vertexByteCount / 4, gfx::AttributeDataType::Short2);
        builder->setSegments(gfx::DrawMode::triangles(), indices, segments.data(), segments.size());
        builder->flush(context);
        for (auto& drawable : builder->takeDrawables()) {
            drawable->setTileID(id);
            drawable->setLayerTweaker(layerTweaker_);
            tileGroup.addDrawable(passes, id, std::move(drawable));
            statistics_.drawablesAdded++;
        }
    }
}

} // namespace vlr
