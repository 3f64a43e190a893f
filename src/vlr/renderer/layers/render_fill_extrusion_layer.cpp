/*
 * Turns the extrusion buckets of a layer's tiles into 3D drawables and answers hit tests against
 * the footprints. Evaluate computes the paint values and the crossfade, and picks the render pass
 * from the opacity. Update reads those results to choose plain or pattern shaders and to decide
 * whether a depth drawable goes ahead of the colour one. It then walks the tiles, building from
 * vertex and index data shared with the buckets. Evaluate has to run before update, which clears
 * the layer when no pass is set.
 */
#include <vlr/renderer/layers/render_fill_extrusion_layer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/texture_drawable_tweaker.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/fill_extrusion_bucket.hpp>
#include <vlr/renderer/crossfade.hpp>
#include <vlr/renderer/layers/binder_attributes.hpp>
#include <vlr/renderer/layers/fill_extrusion_layer_tweaker.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/tile_bucket_walk.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/geometry_util.hpp>

namespace vlr {

namespace {

// Both drawables of a tile carry the kind of the layer's paint.
enum ExtrusionType : std::uint8_t { PlainExtrusion = 0, PatternExtrusion = 1 };

// Position and the second attribute are interleaved in one buffer, so both step by the whole
// vertex.
constexpr std::uint32_t vertexStride = sizeof(FillExtrusionVertex);

} // namespace

RenderFillExtrusionLayer::RenderFillExtrusionLayer(Immutable<style::FillExtrusionLayerImpl> impl)
    : TypedRenderLayer(impl) {}

RenderFillExtrusionLayer::~RenderFillExtrusionLayer() = default;

// The previous values go in along with a flag for the first evaluation, when there is no earlier
// result to build on.
void RenderFillExtrusionLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedFillExtrusionLayer>(
        typedImpl(),
        evaluateSelectively<style::FillExtrusionPaintProperties>(unevaluated_, evaluated().evaluated,
                                                                 parameters, !evaluatedOnce_),
        crossfadeParameters(parameters));
    // Opacity is one number for the whole layer. At 0 the layer takes no pass, which makes update
    // drop its drawables.
    const bool visible = properties->evaluated.get<style::FillExtrusionOpacity>() > 0.0f;
    takeEvaluated(std::move(properties),
                  static_cast<std::uint8_t>(visible ? RenderPass::Translucent : RenderPass::None));
}

// A crossfade runs until t reaches 1; at exactly 1 there is nothing left to blend.
bool RenderFillExtrusionLayer::isCrossfading() const {
    return evaluated().crossfade.t != 1.0f;
}

bool RenderFillExtrusionLayer::hitTestFeature(const GeometryCoordinates& queryGeometry,
                                              const GeometryTileFeature& feature,
                                              const TransformState& transformState, const mat4&,
                                              const FeatureState&, float, float pixelsToTileUnits) const {
    const auto& values = evaluated().evaluated;
    // As for fills: the footprint is hit, whatever the heights.
    const auto translated = FeatureIndex::offsetQueryGeometry(
        queryGeometry, values.get<style::FillExtrusionTranslate>(),
        values.get<style::FillExtrusionTranslateAnchor>() == style::TranslateAnchorType::Viewport,
        static_cast<float>(-transformState.getBearing()), pixelsToTileUnits);
    // Without an offset the caller's geometry is used directly, which avoids a copy.
    const GeometryCoordinates& query = translated ? *translated : queryGeometry;
    // One ring that meets the query is enough. A feature without rings is never hit.
    for (const GeometryCoordinates& ring : feature.getGeometries()) {
        if (util::polygonIntersectsPolygon(query, ring)) {
            return true;
        }
    }
    return false;
}

void RenderFillExtrusionLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context,
                                      const TransformState&, const std::shared_ptr<UpdateParameters>&,
                                      const RenderTree&, UniqueChangeRequestVec& changes) {
    // This comes before the group and shader lookups, so an invisible layer creates neither.
    if (renderPasses_ == 0) {
        clearAllDrawables();
        return;
    }
    TileLayerGroup* group = tileLayerGroupForTiles<FillExtrusionLayerTweaker>(context, changes);
    if (!group) {
        return;
    }
    // A group that was found is kept for later updates, while an empty slot is looked up again on
    // the next one.
    if (!plainShaders_) {
        plainShaders_ = shaders.getShaderGroup("FillExtrusionShader");
    }
    if (!patternShaders_) {
        patternShaders_ = shaders.getShaderGroup("FillExtrusionPatternShader");
    }
    const auto& values = evaluated().evaluated;
    // The style's own value is asked, not the evaluated one, because the question is whether a
    // pattern was set at all.
    const bool hasPattern = !impl().paint.get<style::FillExtrusionPattern>().value.isUndefined();
    gfx::ShaderGroup* shaderGroup = hasPattern ? patternShaders_.get() : plainShaders_.get();
    // Just the group in use matters here: a missing pattern group does not stop a plain extrusion.
    // Old drawables are removed so that they do not linger with outdated paint.
    if (!shaderGroup) {
        clearAllDrawables();
        return;
    }

    const RenderPass pass = RenderPass::Translucent;
    const bool patternPerVertex = !values.get<style::FillExtrusionPattern>().isConstant();
    // Each property keeps its slot; without a binder it goes as a uniform.
    const BinderProperty properties[] = {
        {"base", FillExtrusionBucket::FillExtrusionBase, BinderValues::Float,
         !values.get<style::FillExtrusionBase>().isConstant()},
        {"color", FillExtrusionBucket::FillExtrusionColor, BinderValues::Color,
         !values.get<style::FillExtrusionColor>().isConstant()},
        {"height", FillExtrusionBucket::FillExtrusionHeight, BinderValues::Float,
         !values.get<style::FillExtrusionHeight>().isConstant()},
        {"pattern_from", FillExtrusionBucket::FillExtrusionPattern, BinderValues::PatternFrom,
         patternPerVertex},
        {"pattern_to", FillExtrusionBucket::FillExtrusionPattern, BinderValues::PatternTo, patternPerVertex},
    };
    // Translucent or patterned extrusions first lay down the depth of their nearest faces, so that
    // the colour pass shows no face behind another of the same layer.
    const bool depthPrePass = hasPattern || values.get<style::FillExtrusionOpacity>() < 1.0f;

    // Both builders share pass, 3D mode and face culling. The depth drawable has to cover the same
    // faces as the colour one, or the colour pass would be tested against the wrong depths.
    const auto makeBuilder = [&](const char* word) {
        auto builder = context.createDrawableBuilder(getID() + "/" + word);
        builder->setRenderPass(pass);
        builder->setIs3D(true);
        builder->setCullFaceMode(gfx::CullFaceMode::backCCW());
        return builder;
    };
    // Stays null for a plain extrusion at full opacity. Opacity 1 without a pattern gives one
    // drawable per tile segment set, opacity 0.6 adds the depth one, and a pattern adds it at any
    // visible opacity.
    std::unique_ptr<gfx::DrawableBuilder> depthBuilder;
    if (depthPrePass) {
        depthBuilder = makeBuilder("depth");
        depthBuilder->setEnableColor(false);
        depthBuilder->setColorMode(gfx::ColorMode::disabled());
        // Priority 0 here and 1 on the colour builder put the depth drawables first; the colour
        // pass relies on their depth being there.
        depthBuilder->setDrawPriority(0);
    }
    auto colorBuilder = makeBuilder("color");
    colorBuilder->setColorMode(gfx::ColorMode::alphaBlended());
    colorBuilder->setEnableStencil(depthPrePass);
    colorBuilder->setDrawPriority(1);

    const auto build = [&](const TileBucket<FillExtrusionBucket>& tile) {
        const FillExtrusionBucket& bucket = tile.bucket;
        auto attributes = context.createVertexAttributeArray();
        // The 2 is the first property slot, as slots 0 and 1 hold the vertex data. The list above
        // therefore lands on base 2, color 3, height 4, pattern_from 5 and pattern_to 6, and its
        // order must not change alone.
        const gfx::PropertiesAsUniforms uniforms =
            addBinderAttributes(*attributes, *tile.binders, properties, 2, MissingBinder::AsUniform);
        attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
            ->setSharedRawData(bucket.sharedVertices, 0, 0, vertexStride, gfx::AttributeDataType::Short2);
        // Slot 0 reads two shorts, bytes 0 to 3, so this attribute starts at byte 4 and its four
        // shorts run to byte 11.
        attributes->set(1, 1, gfx::AttributeDataType::Short4, 0)
            ->setSharedRawData(bucket.sharedVertices, 4, 0, vertexStride, gfx::AttributeDataType::Short4);

        // The set of properties sent as uniforms selects the shader variant, so the binders must
        // have been read first.
        const auto shader = shaderGroup->getOrCreateShader(context, uniforms, "a_pos");
        if (!shader || bucket.indices->elements() == 0) {
            return;
        }
        // Until the tile has its icon atlas, a pattern drawable stays disabled instead of sampling
        // whatever texture is bound.
        std::shared_ptr<gfx::TextureDrawableTweaker> atlasTweaker;
        if (const auto& atlas = tile.tile.renderData->getAtlasTextures();
            hasPattern && atlas && atlas->icon) {
            gfx::TextureDrawableTweaker::Options options;
            options.pitchAware = true;
            atlasTweaker = std::make_shared<gfx::TextureDrawableTweaker>(atlas, options);
        }
        const std::size_t vertexCount = bucket.vertices->elements();
        // Both drawables use the same shader, attributes and indices, so their depths agree. The
        // null check skips the depth builder when no depth pass is wanted.
        for (gfx::DrawableBuilder* builder : {depthBuilder.get(), colorBuilder.get()}) {
            if (!builder) {
                continue;
            }
            // The builders serve one tile after another. Without clearing, a tile would also carry
            // the atlas of the tile before it.
            builder->clearTweakers();
            builder->setEnabled(!hasPattern || atlasTweaker != nullptr);
            if (atlasTweaker) {
                builder->addTweaker(atlasTweaker);
            }
            builder->setShader(shader);
            builder->setVertexAttributes(attributes);
            // No positions are copied: the empty list goes with the vertex count, and the
            // positions come from the shared data in slot 0.
            builder->setRawVertices({}, vertexCount, gfx::AttributeDataType::Short2);
            builder->setSegments(gfx::DrawMode::triangles(), bucket.sharedIndices, bucket.segments.data(),
                                 bucket.segments.size());
            builder->flush(context);
            // The finished drawables leave the builder before the next tile uses it. Each takes
            // the tile's binders along in its layer data.
            for (auto& drawable : builder->takeDrawables()) {
                drawable->setType(hasPattern ? PatternExtrusion : PlainExtrusion);
                addTileDrawable(*group, pass, tile.tile, tile.data, std::move(drawable),
                                std::make_unique<LayerDrawableData>(tile.binders));
            }
        }
    };

    // The callback captures locals of this function by reference, so the walk must finish with it
    // before update returns.
    walkTileBuckets<FillExtrusionBucket>(*group, {.pass = pass,
                                                  .typeName = "FillExtrusion",
                                                  .dropOtherPasses = true,
                                                  .clipToTiles = true,
                                                  .build = build});
}

} // namespace vlr
