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
#include <vlr/renderer/layers/fill_layer_tweaker.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/style/layers/layer_factories.hpp>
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

// Makes the attribute in `slot` from a colour or opacity binder; false when the property goes as a
// uniform.
template <class T>
bool addBinderAttribute(gfx::VertexAttributeArray& attributes, std::size_t slot,
                        const style::ZoomEvaluatedValue<T>& value, const PaintPropertyBinders& binders,
                        std::size_t binder, gfx::BinderAttribute kind) {
    if (value.isConstant() || binder >= binders.size() || binders[binder].getVertexCount() == 0) {
        return false;
    }
    const auto& typed = binders.typed<T>(binder);
    const bool color = kind == gfx::BinderAttribute::Color;
    const auto type = color ? gfx::AttributeDataType::Float4 : gfx::AttributeDataType::Float2;
    const int index = static_cast<int>(slot);
    gfx::readBinder(attributes.set(slot, index, type, typed.getVertexCount()).get(), typed, kind);
    return true;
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
    TileLayerGroup* drawnGroup = tileLayerGroupForTiles<FillLayerTweaker>(context, changes);
    if (!drawnGroup) {
        return;
    }
    auto& tileGroup = *drawnGroup;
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

    std::vector<std::pair<RenderPass, OverscaledTileID>> stale;
    tileGroup.visitTileDrawables([&](RenderPass pass, const OverscaledTileID& id, const gfx::Drawable&) {
        if (!findTileBucketSlot(id)) {
            stale.emplace_back(pass, id);
        }
    });
    for (const auto& [pass, id] : stale) {
        statistics_.drawablesRemoved += tileGroup.removeDrawables(pass, id).size();
    }
    tileGroup.setRenderTiles(renderTiles_);

    const auto& values = evaluated().evaluated;
    const auto& paint = impl().paint;
    const bool hasPattern = !paint.get<style::FillPattern>().value.isUndefined();
    const bool outlineColorSet = !paint.get<style::FillOutlineColor>().value.isUndefined();
    const bool antialias = values.get<style::FillAntialias>();
    const RenderPass pass = RenderPass::Translucent;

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

    for (const RenderTile& tile : *renderTiles_) {
        const OverscaledTileID tileID = tile.tile.id;
        const LayerRenderData* data =
            tile.renderData ? tile.renderData->getLayerRenderData(*baseImpl) : nullptr;
        if (!data || !data->bucket || !data->layerProperties ||
            (data->layerProperties->renderPasses & static_cast<std::uint8_t>(pass)) == 0 ||
            !data->bucket->hasData()) {
            clearTileDrawables(pass, tileID);
            continue;
        }
        auto& bucket = static_cast<FillBucket&>(*data->bucket);
        const PaintPropertyBinders* found = takeTileBucket(bucket, pass, tileID, "Fill");
        if (!found) {
            continue;
        }
        const PaintPropertyBinders& binders = *found;

        auto attributes = context.createVertexAttributeArray();
        gfx::PropertiesAsUniforms uniforms;
        uniforms.names.reserve(4);
        uniforms.indices.reserve(4);
        const auto asUniform = [&](std::string_view name, std::uint64_t id) {
            uniforms.names.insert(name);
            uniforms.indices.insert(id);
        };
        if (!addBinderAttribute(*attributes, 1, values.get<style::FillColor>(), binders,
                                FillBucket::FillColor, gfx::BinderAttribute::Color)) {
            asUniform("color", 1);
        }
        if (!addBinderAttribute(*attributes, 2, values.get<style::FillOpacity>(), binders,
                                FillBucket::FillOpacity, gfx::BinderAttribute::Opacity)) {
            asUniform("opacity", 2);
        }
        if (!addBinderAttribute(*attributes, 3, values.get<style::FillOutlineColor>(), binders,
                                FillBucket::FillOutlineColor, gfx::BinderAttribute::Color)) {
            asUniform("outline_color", 3);
        }
        const bool patternAttributes = !values.get<style::FillPattern>().isConstant() &&
                                       FillBucket::FillPattern < binders.size() &&
                                       binders[FillBucket::FillPattern].getVertexCount() > 0;
        if (patternAttributes) {
            const auto& binder = binders.pattern(FillBucket::FillPattern);
            const std::size_t count = binder.getVertexCount();
            const auto& from = attributes->set(4, 4, gfx::AttributeDataType::Float4, count);
            const auto& to = attributes->set(5, 5, gfx::AttributeDataType::Float4, count);
            for (std::size_t i = 0; i < count; ++i) {
                // The first half of the value is the image at the tile's zoom, the second the
                // one it fades to.
                const auto value = binder.getVertexValue(i);
                from->set(i, std::array<float, 4>{
                                 static_cast<float>(value[0][0]), static_cast<float>(value[0][1]),
                                 static_cast<float>(value[0][2]), static_cast<float>(value[0][3])});
                to->set(i, std::array<float, 4>{
                               static_cast<float>(value[2][0]), static_cast<float>(value[2][1]),
                               static_cast<float>(value[2][2]), static_cast<float>(value[2][3])});
            }
        } else {
            asUniform("pattern_from", 4);
            asUniform("pattern_to", 5);
        }
        attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
            ->setSharedRawData(bucket.sharedVertices, 0, 0, 4, gfx::AttributeDataType::Short2);
        const std::size_t vertexCount = bucket.vertices->elements();

        // Drawables of the same bucket keep their attributes: the vectors they share with the
        // bucket bring feature-state changes through their modification times, and a fresh array
        // would upload everything again. Only copied pattern positions, which follow the
        // crossfade, are renewed.
        bool updated = false;
        bool staleSeen = false;
        tileGroup.visitTileDrawables([&](RenderPass drawablePass, const OverscaledTileID& id,
                                         gfx::Drawable& drawable) {
            if (drawablePass != pass || id != tileID) {
                return;
            }
            const std::uint8_t type = drawable.getType();
            if (drawable.getLayerTweaker() != layerTweaker_ || type > PatternOutline) {
                if (type > PatternOutline) {
                    Log::Error(Event::General, "Invalid fill type " + std::to_string(type));
                }
                staleSeen = true;
                return;
            }
            updated = true;
            if (!patternAttributes) {
                return;
            }
            drawable.setVertexAttributes(attributes);
            if (type == PlainFill || type == PatternFill) {
                drawable.setSegments(attributes, vertexCount, gfx::DrawMode::triangles(),
                                     bucket.sharedTriangles, bucket.triangleSegments.data(),
                                     bucket.triangleSegments.size());
            } else {
                drawable.setSegments(attributes, vertexCount, gfx::DrawMode::lines(2.0f), bucket.sharedLines,
                                     bucket.lineSegments.data(), bucket.lineSegments.size());
            }
        });
        if (updated) {
            keepTileDrawablesOn(pass, tile);
            continue;
        }
        if (staleSeen) {
            clearTileDrawables(pass, tileID);
        }

        const auto finish = [&](gfx::DrawableBuilder& builder, FillType type) {
            builder.flush(context);
            for (auto& drawable : builder.takeDrawables()) {
                drawable->setTileID(tileID);
                drawable->setType(type);
                drawable->setLayerTweaker(layerTweaker_);
                drawable->setData(std::make_unique<LayerDrawableData>(&binders));
                drawable->tileData() = {data->bucket, renderTiles_, &tile};
                tileGroup.addDrawable(pass, tileID, std::move(drawable));
                statistics_.drawablesAdded++;
            }
        };
        const auto build = [&](gfx::DrawableBuilder& builder, const std::shared_ptr<gfx::Shader>& shader,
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
                build(*fillBuilder, fillShader, PlainFill, false);
            }
            if (antialias) {
                if (const auto shader = outlineShaders_->getOrCreateShader(context, uniforms, "a_pos")) {
                    makeBuilder(outlineBuilder, "fill-outline", gfx::DepthMaskType::ReadOnly,
                                outlineColorSet ? 0 : 2, true);
                    build(*outlineBuilder, shader, PlainOutline, true);
                }
            }
            continue;
        }

        // Until the tile has its icon atlas, a pattern drawable stays disabled instead of
        // sampling whatever texture is bound.
        std::shared_ptr<gfx::TextureDrawableTweaker> atlasTweaker;
        if (const auto& atlas = tile.renderData->getAtlasTextures(); atlas && atlas->icon) {
            gfx::TextureDrawableTweaker::Options options;
            options.linearA = true;
            options.pitchAware = true;
            atlasTweaker = std::make_shared<gfx::TextureDrawableTweaker>(atlas, options);
        }
        const auto buildPattern = [&](std::unique_ptr<gfx::DrawableBuilder>& builder,
                                      const std::shared_ptr<gfx::ShaderGroup>& group, const char* word,
                                      gfx::DepthMaskType depth, std::int32_t subLayer, FillType type,
                                      bool outline) {
            const auto shader = group->getOrCreateShader(context, uniforms, "a_pos");
            if (!shader) {
                return;
            }
            makeBuilder(builder, word, depth, subLayer, outline);
            builder->clearTweakers();
            builder->setEnabled(atlasTweaker != nullptr);
            if (atlasTweaker) {
                builder->addTweaker(atlasTweaker);
            }
            build(*builder, shader, type, outline);
        };
        buildPattern(patternBuilder, patternShaders_, "fill-pattern", gfx::DepthMaskType::ReadWrite, 1,
                     PatternFill, false);
        if (antialias && !outlineColorSet) {
            buildPattern(outlinePatternBuilder, outlinePatternShaders_, "fill-outline-pattern",
                         gfx::DepthMaskType::ReadOnly, 2, PatternOutline, true);
        }
    }
}

std::unique_ptr<RenderLayer>
FillLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderFillLayer>(std::static_pointer_cast<const style::FillLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
