/*
 * Builds the 2D drawables of a fill layer, an interior and an optional antialiasing outline for
 * each tile, plain or patterned, and answers hit tests. Evaluate resolves the paint, letting an
 * unset outline colour follow the fill colour, and chooses the passes. Update turns that paint
 * into a short list of drawable kinds, then walks the tiles with two callbacks. Refresh keeps
 * existing drawables and renews per-vertex pattern data, while build makes new ones. Both share
 * one attribute array per tile, and builders are reused across tiles.
 */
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

#include <cmath>
#include <vector>

namespace vlr {

namespace {

// The values index the builder array in update and are stored as drawable types. PatternOutline
// must stay the largest, since it sizes that array and bounds the check in refresh.
enum FillType : std::uint8_t { PlainFill = 0, PatternFill = 1, PlainOutline = 2, PatternOutline = 3 };

bool isOutline(FillType type) {
    return type == PlainOutline || type == PatternOutline;
}

// One kind of drawable a fill layer makes for each tile, as its paint decides.
struct FillKind {
    FillType type;
    // Goes after the layer ID and a slash in the builder's name.
    const char* word;
    // Not owned: the layer's shared pointers keep the group alive, so a kind must not outlive the
    // update that made it.
    gfx::ShaderGroup* shaders;
    gfx::DepthMaskType depth;
    // Orders the kinds within the layer. The interior is at 1, and outlines sit at 0 or 2.
    std::int32_t subLayer;
};

// Colour and opacity must both be constants of at least 1. A data-driven value yields no constant
// and counts as not opaque, as does colour alpha 1 with opacity 0.9.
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
    // The outline takes over the fill colour in whatever form it has, so a per-feature fill colour
    // gives a per-feature outline. From here on the evaluated values no longer tell whether an
    // outline colour was set.
    if (impl().paint.get<style::FillOutlineColor>().value.isUndefined()) {
        values.get<style::FillOutlineColor>() = values.get<style::FillColor>();
    }
    // A pattern rules out the opaque pass even over an opaque colour, because its images may have
    // transparent pixels.
    const bool hasPattern = !impl().paint.get<style::FillPattern>().value.isUndefined();
    const std::uint8_t passes = static_cast<std::uint8_t>(!hasPattern && isOpaque(*properties)
                                                              ? RenderPass::Opaque | RenderPass::Translucent
                                                              : RenderPass::Translucent);
    takeEvaluated(std::move(properties), passes);
}

// The blend between zoom levels is over once t is exactly 1.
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
    // The offset copy exists only when the translation calls for one; otherwise the caller's
    // geometry serves.
    const GeometryCoordinates& query = translated ? *translated : queryGeometry;
    // The first ring that meets the query settles it, and a feature without rings gives false.
    for (const GeometryCoordinates& ring : feature.getGeometries()) {
        if (util::polygonIntersectsPolygon(query, ring)) {
            return true;
        }
    }
    return false;
}

// Fills the empty slots and leaves found groups alone, so a group that is missing now is tried
// again on the next update. The result is true only with all four present, whichever of them the
// current paint uses.
bool RenderFillLayer::lookUpShaders(gfx::ShaderRegistry& shaders) {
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
    return foundFill && foundOutline && foundPattern && foundOutlinePattern;
}

void RenderFillLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState&,
                             const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                             UniqueChangeRequestVec& changes) {
    TileLayerGroup* group = tileLayerGroupForTiles<FillLayerTweaker>(context, changes);
    if (!group) {
        return;
    }
    // With a group missing, drawables from earlier updates are removed too, so the layer shows
    // nothing instead of stale content.
    if (!lookUpShaders(shaders)) {
        clearAllDrawables();
        return;
    }

    const auto& values = evaluated().evaluated;
    const auto& paint = impl().paint;
    const bool hasPattern = !paint.get<style::FillPattern>().value.isUndefined();
    // This has to come from the style's paint: evaluate has already written the fill colour over
    // an unset outline colour.
    const bool outlineColorSet = !paint.get<style::FillOutlineColor>().value.isUndefined();
    const bool antialias = values.get<style::FillAntialias>();
    const bool patternPerVertex = !values.get<style::FillPattern>().isConstant();
    // Even an opaque fill is built for this pass; what sets it apart is that it writes depth.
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
    // Properties start at slot 1, after the position in slot 0: color 1, opacity 2, outline_color
    // 3, pattern_from 4. A property inserted ahead of pattern_from in the list moves this number.
    constexpr std::size_t patternFromSlot = 4;

    // The attributes of the tile the walk is at, made once for its refresh or build.
    const RenderTile* attributesTile = nullptr;
    // Set by tileAttributes along with the uniforms, so neither may be read before it has run for
    // the current tile.
    std::shared_ptr<gfx::VertexAttributeArray> attributes;
    gfx::PropertiesAsUniforms uniforms;
    const auto tileAttributes = [&](const TileBucket<FillBucket>& tile) {
        // A different tile gets a fresh array instead of a rewrite, since drawables of the
        // previous tile still hold theirs.
        if (attributesTile != &tile.tile) {
            attributesTile = &tile.tile;
            attributes = context.createVertexAttributeArray();
            uniforms =
                addBinderAttributes(*attributes, *tile.binders, properties, 1, MissingBinder::AsUniform);
            // A position is two shorts, so the stride is 4 bytes with no gap between vertices.
            attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
                ->setSharedRawData(tile.bucket.sharedVertices, 0, 0, 4, gfx::AttributeDataType::Short2);
        }
    };

    // The kinds each tile gets, with one builder each, made by the first tile that needs it.
    std::vector<FillKind> kinds;
    if (!hasPattern) {
        // An opaque interior writes its depth so that it can hide what lies behind it. A
        // translucent one only tests depth, as what is behind must still show through.
        const auto depth =
            isOpaque(evaluated()) ? gfx::DepthMaskType::ReadWrite : gfx::DepthMaskType::ReadOnly;
        kinds.push_back({PlainFill, "fill", fillShaders_.get(), depth, 1});
        if (antialias) {
            // An outline with its own colour goes to sub-layer 0 and one that follows the fill to
            // 2, on opposite sides of the interior at 1.
            kinds.push_back({PlainOutline, "fill-outline", outlineShaders_.get(),
                             gfx::DepthMaskType::ReadOnly, outlineColorSet ? 0 : 2});
        }
    } else {
        kinds.push_back(
            {PatternFill, "fill-pattern", patternShaders_.get(), gfx::DepthMaskType::ReadWrite, 1});
        // A patterned fill whose outline colour is set gets no outline at all. A plain fill with
        // antialiasing has two kinds, and without it one.
        if (antialias && !outlineColorSet) {
            kinds.push_back({PatternOutline, "fill-outline-pattern", outlinePatternShaders_.get(),
                             gfx::DepthMaskType::ReadOnly, 2});
        }
    }
    // One place for each fill type, 0 to 3; places of unused kinds stay null.
    std::unique_ptr<gfx::DrawableBuilder> builders[PatternOutline + 1];
    const auto builderFor = [&](const FillKind& kind) -> gfx::DrawableBuilder& {
        auto& builder = builders[kind.type];
        // Settings made here hold for all tiles of this update. What differs by tile is set in
        // build.
        if (!builder) {
            builder = context.createDrawableBuilder(getID() + "/" + kind.word);
            builder->setEnableStencil(true);
            builder->setCullFaceMode(gfx::CullFaceMode::disabled());
            builder->setColorMode(gfx::ColorMode::alphaBlended());
            builder->setRenderPass(pass);
            builder->setDepthType(kind.depth);
            builder->setSubLayerIndex(kind.subLayer);
            if (isOutline(kind.type)) {
                builder->setLineWidth(2.0f);
            }
        }
        return *builder;
    };

    // Drawables of the same bucket keep their attributes: the vectors they share with the bucket
    // bring feature-state changes through their modification times, and a fresh array would upload
    // everything again. Only copied pattern positions, which follow the crossfade, are renewed.
    const auto refresh = [&](const TileBucket<FillBucket>& tile, gfx::Drawable& drawable) {
        const std::uint8_t type = drawable.getType();
        // The type is checked before it is cast and used to choose lines or triangles. An unknown
        // one is reported as stale, not patched up.
        if (type > PatternOutline) {
            Log::Error(Event::General, "Invalid fill type " + std::to_string(type));
            return DrawableRefresh::Stale;
        }
        // Only per-vertex pattern positions are renewed: without them the tile's attributes would
        // be made (binders read, arrays allocated) for every tile of every frame to no effect.
        if (!patternPerVertex) {
            return DrawableRefresh::Kept;
        }
        tileAttributes(tile);
        // A tile without a pattern binder has no such attribute and gets its positions as
        // uniforms, so its drawable needs nothing new.
        if (!attributes->get(patternFromSlot)) {
            return DrawableRefresh::Kept;
        }
        const FillBucket& bucket = tile.bucket;
        const std::size_t vertexCount = bucket.vertices->elements();
        // The segments are set again as well, because they are tied to the attribute array. Draw
        // modes and index buffers must match those in build, or an outline would be read as
        // triangles.
        drawable.setVertexAttributes(attributes);
        if (isOutline(static_cast<FillType>(type))) {
            drawable.setSegments(attributes, vertexCount, gfx::DrawMode::lines(2.0f), bucket.sharedLines,
                                 bucket.lineSegments.data(), bucket.lineSegments.size());
        } else {
            drawable.setSegments(attributes, vertexCount, gfx::DrawMode::triangles(), bucket.sharedTriangles,
                                 bucket.triangleSegments.data(), bucket.triangleSegments.size());
        }
        return DrawableRefresh::Kept;
    };

    const auto build = [&](const TileBucket<FillBucket>& tile) {
        // Must come first: the shader choice below needs the uniforms this fills in.
        tileAttributes(tile);
        const FillBucket& bucket = tile.bucket;
        // Until the tile has its icon atlas, a pattern drawable stays disabled instead of
        // sampling whatever texture is bound.
        std::shared_ptr<gfx::TextureDrawableTweaker> atlasTweaker;
        if (const auto& atlas = tile.tile.renderData->getAtlasTextures();
            hasPattern && atlas && atlas->icon) {
            gfx::TextureDrawableTweaker::Options options;
            // Unlike extrusions, fills also ask for linear filtering of the icon texture.
            options.linearA = true;
            options.pitchAware = true;
            atlasTweaker = std::make_shared<gfx::TextureDrawableTweaker>(atlas, options);
        }
        for (const FillKind& kind : kinds) {
            // Each kind has its own shader group, but the same uniforms select the variant. A
            // shader that cannot be had skips this kind and leaves the others to be built.
            const auto shader = kind.shaders->getOrCreateShader(context, uniforms, "a_pos");
            if (!shader) {
                continue;
            }
            gfx::DrawableBuilder& builder = builderFor(kind);
            // Pattern builders carry state from tile to tile, so the atlas and the enabled flag
            // are set anew each time. Otherwise a tile without an atlas would draw with its
            // predecessor's.
            if (hasPattern) {
                builder.clearTweakers();
                builder.setEnabled(atlasTweaker != nullptr);
                if (atlasTweaker) {
                    builder.addTweaker(atlasTweaker);
                }
            }
            const bool outline = isOutline(kind.type);
            // Lines and triangles are checked apart, as a bucket may have segments of one sort and
            // none of the other.
            if (outline ? bucket.lineSegments.empty() : bucket.triangleSegments.empty()) {
                continue;
            }
            builder.setShader(shader);
            builder.setVertexAttributes(attributes);
            // Just the vertex count is passed on; the empty list copies nothing, as positions are
            // read from the bucket's shared vertices.
            builder.setRawVertices({}, bucket.vertices->elements(), gfx::AttributeDataType::Short2);
            if (outline) {
                builder.setSegments(gfx::DrawMode::lines(2.0f), bucket.sharedLines,
                                    bucket.lineSegments.data(), bucket.lineSegments.size());
            } else {
                builder.setSegments(gfx::DrawMode::triangles(), bucket.sharedTriangles,
                                    bucket.triangleSegments.data(), bucket.triangleSegments.size());
            }
            builder.flush(context);
            // Taking the drawables empties the builder for the next tile. The type stored here is
            // what refresh later reads to tell outlines from interiors.
            for (auto& drawable : builder.takeDrawables()) {
                drawable->setType(kind.type);
                addTileDrawable(*group, pass, tile.tile, tile.data, std::move(drawable),
                                std::make_unique<LayerDrawableData>(tile.binders));
            }
        }
    };

    // Both callbacks refer to locals of update, including the cached attributes and the builders,
    // so they are valid only while this call runs.
    walkTileBuckets<FillBucket>(
        *group, {.pass = pass, .typeName = "Fill", .clipToTiles = true, .refresh = refresh, .build = build});
}

} // namespace vlr
