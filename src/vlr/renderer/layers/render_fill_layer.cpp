#include <vlr/renderer/layers/render_fill_layer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/texture_drawable_tweaker.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/fill_bucket.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/crossfade.hpp>
#include <vlr/renderer/layers/binder_attributes.hpp>
#include <vlr/renderer/layers/fill_layer_tweaker.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/tile_bucket_walk.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/geometry_tile_data.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/geometry_util.hpp>
#include <vlr/util/logging.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cmath>

namespace vlr {

namespace {

enum FillType : std::uint8_t { PlainFill = 0, PatternFill = 1, PlainOutline = 2, PatternOutline = 3 };

bool isOpaque(const EvaluatedFillLayer& properties) {
    const auto color = properties.evaluated.get<style::FillColor>().constant();
    const auto opacity = properties.evaluated.get<style::FillOpacity>().constant();
    return color && color->a >= 1.0f && opacity && *opacity >= 1.0f;
}

} // namespace

RenderFillLayer::RenderFillLayer(Immutable<style::FillLayerImpl> impl)
    : TypedRenderLayer(impl) {}

RenderFillLayer::~RenderFillLayer() = default;

void RenderFillLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedFillLayer>(
        typedImpl(),
        evaluateSelectively<style::FillPaintProperties>(unevaluated_, evaluated().evaluated, parameters,
                                                        !evaluatedOnce_),
        crossfadeParameters(parameters));
    auto& values = properties->evaluated;
    if (impl().paint.get<style::FillOutlineColor>().value.isUndefined()) {
        values.get<style::FillOutlineColor>() = values.get<style::FillColor>();
    }
    const bool hasPattern = !impl().paint.get<style::FillPattern>().value.isUndefined();
    const std::uint8_t passes = static_cast<std::uint8_t>(!hasPattern && isOpaque(*properties)
                                                              ? RenderPass::Opaque | RenderPass::Translucent
                                                              : RenderPass::Translucent);
    takeEvaluated(std::move(properties), passes);
}

bool RenderFillLayer::isCrossfading() const {
    return evaluated().crossfade.t != 1.0f;
}

bool RenderFillLayer::hitTestFeature(const GeometryCoordinates& queryGeometry,
                                     const GeometryTileFeature& feature, const TransformState& transformState,
                                     const mat4&, const FeatureState&, float, float pixelsToTileUnits) const {
    const auto& values = evaluated().evaluated;
    // The offset turns by minus what it is given, and the drawn fill's viewport-anchored
    // translation turns by the bearing: hand it the state's angle, minus the bearing.
    const auto translated = FeatureIndex::offsetQueryGeometry(
        queryGeometry, values.get<style::FillTranslate>(),
        values.get<style::FillTranslateAnchor>() == style::TranslateAnchorType::Viewport,
        static_cast<float>(-transformState.getBearing()), pixelsToTileUnits);
    const GeometryCoordinates& query = translated ? *translated : queryGeometry;
    for (const GeometryCoordinates& ring : feature.getGeometries()) {
        if (util::polygonIntersectsPolygon(query, ring)) {
            return true;
        }
    }
    return false;
}

void RenderFillLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState&,
                             const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                             UniqueChangeRequestVec& changes) {
    TileLayerGroup* group = tileLayerGroupForTiles<FillLayerTweaker>(context, changes);
    if (!group) {
        return;
    }
    const auto lookUp = [&](std::shared_ptr<gfx::ShaderGroup>& slot, const char* name) {
        if (!slot) {
            slot = shaders.getShaderGroup(name);
        }
        return slot != nullptr;
    };
    // Every group is looked up, even after one is missing.
    const bool foundFill = lookUp(fillShaders_, "FillShader");
    const bool foundOutline = lookUp(outlineShaders_, "FillOutlineShader");
    const bool foundPattern = lookUp(patternShaders_, "FillPatternShader");
    const bool foundOutlinePattern = lookUp(outlinePatternShaders_, "FillOutlinePatternShader");
    const bool allShaders = foundFill && foundOutline && foundPattern && foundOutlinePattern;
    if (!allShaders) {
        clearAllDrawables();
        return;
    }

    const auto& values = evaluated().evaluated;
    const auto& paint = impl().paint;
    const bool hasPattern = !paint.get<style::FillPattern>().value.isUndefined();
    const bool outlineColorSet = !paint.get<style::FillOutlineColor>().value.isUndefined();
    const bool antialias = values.get<style::FillAntialias>();
    const bool patternPerVertex = !values.get<style::FillPattern>().isConstant();
    const RenderPass pass = RenderPass::Translucent;
    // Each property keeps its slot; without a binder it goes as a uniform.
    const BinderProperty properties[] = {
        {"color", FillBucket::FillColor, BinderValues::Color, !values.get<style::FillColor>().isConstant()},
        {"opacity", FillBucket::FillOpacity, BinderValues::Float,
         !values.get<style::FillOpacity>().isConstant()},
        {"outline_color", FillBucket::FillOutlineColor, BinderValues::Color,
         !values.get<style::FillOutlineColor>().isConstant()},
        {"pattern_from", FillBucket::FillPattern, BinderValues::PatternFrom, patternPerVertex},
        {"pattern_to", FillBucket::FillPattern, BinderValues::PatternTo, patternPerVertex},
    };
    constexpr std::size_t patternFromSlot = 4;

    // The attributes of the tile the walk is at, made once for its refresh or build.
    const RenderTile* attributesTile = nullptr;
    std::shared_ptr<gfx::VertexAttributeArray> attributes;
    gfx::PropertiesAsUniforms uniforms;
    const auto tileAttributes = [&](const TileBucket<FillBucket>& tile) {
        if (attributesTile != &tile.tile) {
            attributesTile = &tile.tile;
            attributes = context.createVertexAttributeArray();
            uniforms =
                addBinderAttributes(*attributes, *tile.binders, properties, 1, MissingBinder::AsUniform);
            attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
                ->setSharedRawData(tile.bucket.sharedVertices, 0, 0, 4, gfx::AttributeDataType::Short2);
        }
    };

    std::unique_ptr<gfx::DrawableBuilder> fillBuilder;
    std::unique_ptr<gfx::DrawableBuilder> outlineBuilder;
    std::unique_ptr<gfx::DrawableBuilder> patternBuilder;
    std::unique_ptr<gfx::DrawableBuilder> outlinePatternBuilder;
    const auto makeBuilder = [&](std::unique_ptr<gfx::DrawableBuilder>& builder, const char* word,
                                 gfx::DepthMaskType depth, std::int32_t subLayer, bool outline) {
        if (builder) {
            return;
        }
        builder = context.createDrawableBuilder(getID() + "/" + word);
        builder->setEnableStencil(true);
        builder->setCullFaceMode(gfx::CullFaceMode::disabled());
        builder->setColorMode(gfx::ColorMode::alphaBlended());
        builder->setRenderPass(pass);
        builder->setDepthType(depth);
        builder->setSubLayerIndex(subLayer);
        if (outline) {
            builder->setLineWidth(2.0f);
        }
    };

    // Drawables of the same bucket keep their attributes: the vectors they share with the bucket
    // bring feature-state changes through their modification times, and a fresh array would upload
    // everything again. Only copied pattern positions, which follow the crossfade, are renewed.
    const auto refresh = [&](const TileBucket<FillBucket>& tile, gfx::Drawable& drawable) {
        const std::uint8_t type = drawable.getType();
        if (type > PatternOutline) {
            Log::Error(Event::General, "Invalid fill type " + std::to_string(type));
            return DrawableRefresh::Stale;
        }
        tileAttributes(tile);
        if (!attributes->get(patternFromSlot)) {
            return DrawableRefresh::Kept;
        }
        const FillBucket& bucket = tile.bucket;
        const std::size_t vertexCount = bucket.vertices->elements();
        drawable.setVertexAttributes(attributes);
        if (type == PlainFill || type == PatternFill) {
            drawable.setSegments(attributes, vertexCount, gfx::DrawMode::triangles(), bucket.sharedTriangles,
                                 bucket.triangleSegments.data(), bucket.triangleSegments.size());
        } else {
            drawable.setSegments(attributes, vertexCount, gfx::DrawMode::lines(2.0f), bucket.sharedLines,
                                 bucket.lineSegments.data(), bucket.lineSegments.size());
        }
        return DrawableRefresh::Kept;
    };

    const auto build = [&](const TileBucket<FillBucket>& tile) {
        tileAttributes(tile);
        const FillBucket& bucket = tile.bucket;
        const std::size_t vertexCount = bucket.vertices->elements();
        const auto finish = [&](gfx::DrawableBuilder& builder, FillType type) {
            builder.flush(context);
            for (auto& drawable : builder.takeDrawables()) {
                drawable->setType(type);
                addTileDrawable(*group, pass, tile.tile, tile.data, std::move(drawable),
                                std::make_unique<LayerDrawableData>(tile.binders));
            }
        };
        const auto buildKind = [&](gfx::DrawableBuilder& builder, const std::shared_ptr<gfx::Shader>& shader,
                                   FillType type, bool outline) {
            const bool triangles = !outline;
            if (triangles ? bucket.triangleSegments.empty() : bucket.lineSegments.empty()) {
                return;
            }
            builder.setShader(shader);
            builder.setVertexAttributes(attributes);
            builder.setRawVertices({}, vertexCount, gfx::AttributeDataType::Short2);
            if (triangles) {
                builder.setSegments(gfx::DrawMode::triangles(), bucket.sharedTriangles,
                                    bucket.triangleSegments.data(), bucket.triangleSegments.size());
            } else {
                builder.setSegments(gfx::DrawMode::lines(2.0f), bucket.sharedLines,
                                    bucket.lineSegments.data(), bucket.lineSegments.size());
            }
            finish(builder, type);
        };

        if (!hasPattern) {
            const auto fillShader = fillShaders_->getOrCreateShader(context, uniforms, "a_pos");
            if (fillShader) {
                makeBuilder(fillBuilder, "fill",
                            isOpaque(evaluated()) ? gfx::DepthMaskType::ReadWrite
                                                  : gfx::DepthMaskType::ReadOnly,
                            1, false);
                buildKind(*fillBuilder, fillShader, PlainFill, false);
            }
            if (antialias) {
                if (const auto shader = outlineShaders_->getOrCreateShader(context, uniforms, "a_pos")) {
                    makeBuilder(outlineBuilder, "fill-outline", gfx::DepthMaskType::ReadOnly,
                                outlineColorSet ? 0 : 2, true);
                    buildKind(*outlineBuilder, shader, PlainOutline, true);
                }
            }
            return;
        }

        // Until the tile has its icon atlas, a pattern drawable stays disabled instead of
        // sampling whatever texture is bound.
        std::shared_ptr<gfx::TextureDrawableTweaker> atlasTweaker;
        if (const auto& atlas = tile.tile.renderData->getAtlasTextures(); atlas && atlas->icon) {
            gfx::TextureDrawableTweaker::Options options;
            options.linearA = true;
            options.pitchAware = true;
            atlasTweaker = std::make_shared<gfx::TextureDrawableTweaker>(atlas, options);
        }
        const auto buildPattern = [&](std::unique_ptr<gfx::DrawableBuilder>& builder,
                                      const std::shared_ptr<gfx::ShaderGroup>& shaderGroup, const char* word,
                                      gfx::DepthMaskType depth, std::int32_t subLayer, FillType type,
                                      bool outline) {
            const auto shader = shaderGroup->getOrCreateShader(context, uniforms, "a_pos");
            if (!shader) {
                return;
            }
            makeBuilder(builder, word, depth, subLayer, outline);
            builder->clearTweakers();
            builder->setEnabled(atlasTweaker != nullptr);
            if (atlasTweaker) {
                builder->addTweaker(atlasTweaker);
            }
            buildKind(*builder, shader, type, outline);
        };
        buildPattern(patternBuilder, patternShaders_, "fill-pattern", gfx::DepthMaskType::ReadWrite, 1,
                     PatternFill, false);
        if (antialias && !outlineColorSet) {
            buildPattern(outlinePatternBuilder, outlinePatternShaders_, "fill-outline-pattern",
                         gfx::DepthMaskType::ReadOnly, 2, PatternOutline, true);
        }
    };

    walkTileBuckets<FillBucket>(
        *group, {.pass = pass, .typeName = "Fill", .clipToTiles = true, .refresh = refresh, .build = build});
}

} // namespace vlr
