/*
 * Draws point density off screen and then colours it onto the map. An update first makes or
 * resizes the render target, then fills its group with one set of kernels per tile bucket, and
 * last builds the drawable that samples both the target's texture and the colour ramp. Each stage
 * needs what the one before it made, so the update returns early when a target, group or shader is
 * not to be had and tries again next time. The ramp image follows the paint property, and its
 * texture is uploaded only when a colour drawable needs it. Requests in the change list tell the
 * renderer when to start or stop drawing the target.
 */
#include <vlr/renderer/layers/render_heatmap_layer.hpp>

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/offscreen_texture.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/heatmap_bucket.hpp>
#include <vlr/renderer/layers/binder_attributes.hpp>
#include <vlr/renderer/layers/heatmap_layer_tweaker.hpp>
#include <vlr/renderer/layers/heatmap_texture_layer_tweaker.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/tile_bucket_walk.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/selective_evaluation.hpp>

#include <algorithm>

namespace vlr {

namespace {

constexpr RenderPass pass = RenderPass::Translucent;

} // namespace

RenderHeatmapLayer::RenderHeatmapLayer(Immutable<style::HeatmapLayerImpl> impl)
    : TypedRenderLayer(impl)
    , colorRamp_(Size{256, 1}) {
    fillRamp();
}

RenderHeatmapLayer::~RenderHeatmapLayer() = default;

// Bakes the ramp only when it differs from the one the image holds. The flag is needed beside the
// comparison: a layer without a colour has an undefined ramp, which would match the initial
// undefined filledRamp_ and leave the image without its default colours.
void RenderHeatmapLayer::fillRamp() {
    const style::ColorRampValue& ramp = impl().paint.get<style::HeatmapColor>().value;
    if (rampFilled_ && ramp == filledRamp_) {
        return;
    }
    filledRamp_ = ramp;
    rampFilled_ = true;
    fillColorRamp(ramp.isUndefined() ? style::HeatmapLayer::defaultHeatmapColor() : ramp, colorRamp_);
    // The texture still shows the old image. Dropping it makes buildTexture upload the new one,
    // since this method has no context to do it with.
    rampTexture_.reset();
}

void RenderHeatmapLayer::transition(const TransitionParameters& parameters) {
    transitionPaint(parameters);
    fillRamp();
}

void RenderHeatmapLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedHeatmapLayer>(
        typedImpl(), evaluateSelectively<style::HeatmapPaintProperties>(unevaluated_, evaluated().evaluated,
                                                                        parameters, !evaluatedOnce_));
    // An opacity of 0 gives no passes, and update then leaves the kernels alone; 0.4 gives both
    // the translucent and the 3D bit. The value has to be read before the properties are moved
    // away below.
    const std::uint8_t passes = properties->evaluated.get<style::HeatmapOpacity>() > 0.0f
                                    ? static_cast<std::uint8_t>(RenderPass::Translucent | RenderPass::Pass3D)
                                    : 0;
    takeEvaluated(std::move(properties), passes);
    // The colour step has a tweaker of its own beside layerTweaker_, so it must be handed the new
    // properties here, after they have been taken over.
    if (textureTweaker_) {
        textureTweaker_->updateProperties(evaluatedProperties_);
    }
}

void RenderHeatmapLayer::layerChanged(const TransitionParameters& parameters,
                                      const Immutable<style::Layer::Impl>& impl,
                                      UniqueChangeRequestVec& changes) {
    RenderLayer::layerChanged(parameters, impl, changes);
    // Without a tweaker the next update makes one from the properties evaluated by then and adds
    // it to the layer group.
    textureTweaker_.reset();
}

void RenderHeatmapLayer::setRenderable(bool renderable, UniqueChangeRequestVec& changes) {
    RenderLayer::setRenderable(renderable, changes);
    // Before the first successful update there is no target to announce; update looks at
    // renderable_ itself when it makes one.
    if (!renderTarget_) {
        return;
    }
    if (renderable) {
        changes.emplace_back(std::make_unique<AddRenderTargetRequest>(renderTarget_));
    } else {
        changes.emplace_back(std::make_unique<RemoveRenderTargetRequest>(renderTarget_));
    }
}

void RenderHeatmapLayer::onLayerRemoved(UniqueChangeRequestVec& changes) {
    RenderLayer::onLayerRemoved(changes);
    // Nothing samples the density any more: the renderer must stop drawing it.
    if (renderTarget_) {
        changes.emplace_back(std::make_unique<RemoveRenderTargetRequest>(renderTarget_));
    }
}

// Clears both places that hold drawables: the base's, and the kernels in the target's group. If
// the base removes 1 and the group holds 40, the result is 41. The kernels are counted before the
// clear, as the group is empty afterwards.
std::size_t RenderHeatmapLayer::clearAllDrawables() {
    std::size_t count = RenderLayer::clearAllDrawables();
    if (TileLayerGroup* group = kernelGroup_.get()) {
        const std::size_t kernels = group->getDrawableCount();
        group->clearDrawables();
        statistics_.drawablesRemoved += kernels;
        count += kernels;
    }
    return count;
}

std::size_t RenderHeatmapLayer::clearTileDrawables(RenderPass drawablePass, const OverscaledTileID& id) {
    TileLayerGroup* group = kernelGroup_.get();
    if (!group) {
        return 0;
    }
    const std::size_t count = group->removeDrawables(drawablePass, id).size();
    statistics_.drawablesRemoved += count;
    return count;
}

void RenderHeatmapLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context,
                                const TransformState& state, const std::shared_ptr<UpdateParameters>&,
                                const RenderTree&, UniqueChangeRequestVec& changes) {
    if (!renderTiles_ || renderTiles_->empty()) {
        clearAllDrawables();
        return;
    }

    // Half the viewport, and never nothing: a target without pixels cannot be drawn into.
    const Size viewport = state.getSize();
    // Integer halves: a viewport of 1025 × 1 gives 512 and 0, and the maximum turns that into a
    // target of 512 × 1.
    const Size size{std::max(viewport.width / 2, 1u), std::max(viewport.height / 2, 1u)};
    // The target and its group stay in locals until both exist. The fields are therefore set
    // together or not at all: a failure leaves both empty for the next update to retry, and the
    // code below may use kernelGroup_ without a check once renderTarget_ is set.
    if (!renderTarget_) {
        auto target = context.createRenderTarget(size, gfx::TextureChannelDataType::UnsignedByte);
        if (!target) {
            return;
        }
        auto group = context.createTileLayerGroup(0, 64, getID());
        if (!group) {
            return;
        }
        target->addLayerGroup(group, true);
        renderTarget_ = std::move(target);
        kernelGroup_ = std::move(group);
        if (renderable_) {
            changes.emplace_back(std::make_unique<AddRenderTargetRequest>(renderTarget_));
        } else {
            changes.emplace_back(std::make_unique<RemoveRenderTargetRequest>(renderTarget_));
        }
        textureTweaker_.reset();
    }
    // Runs on every update so that the target follows the viewport. It comes before buildTexture,
    // which asks the target for its texture only after the size is settled.
    renderTarget_->resize(size);

    if (!kernelShaders_) {
        kernelShaders_ = shaders.getShaderGroup("HeatmapShader");
    }
    if (!kernelShaders_) {
        clearAllDrawables();
        return;
    }
    if (!layerTweaker_) {
        layerTweaker_ = std::make_shared<HeatmapLayerTweaker>(getID(), evaluatedProperties_);
        kernelGroup_->addLayerTweaker(layerTweaker_);
    }
    // The kernels are walked only while the translucent bit is set, that is, while the evaluated
    // opacity is above 0.
    if ((evaluated().renderPasses & static_cast<std::uint8_t>(pass)) != 0) {
        buildKernels(*kernelGroup_, context);
    }

    if (!layerGroup_) {
        auto group = context.createLayerGroup(layerIndex_, 1, getID());
        if (!group) {
            return;
        }
        // A tweaker that outlived its group is added to the new one here; if there is none, the
        // block below makes and adds it. Either way the new group gets it once.
        if (textureTweaker_) {
            group->addLayerTweaker(textureTweaker_);
        }
        replaceLayerGroup(std::move(group), changes);
    }
    if (!textureTweaker_) {
        textureTweaker_ = std::make_shared<HeatmapTextureLayerTweaker>(getID(), evaluatedProperties_);
        layerGroup_->addLayerTweaker(textureTweaker_);
    }
    if (!textureShader_) {
        textureShader_ = context.getGenericShader(shaders, "HeatmapTextureShader");
    }
    if (!textureShader_) {
        clearAllDrawables();
        return;
    }
    buildTexture(context);
}

// Walks the tiles' heatmap buckets and builds kernels for those the walk hands to the build
// callback. Weight and radius are read per vertex where they vary by feature and are left as
// uniforms where they are constant, so the shader variant is chosen per tile.
void RenderHeatmapLayer::buildKernels(TileLayerGroup& group, gfx::Context& context) {
    const auto& values = evaluated().evaluated;
    const BinderProperty properties[] = {
        {"weight", HeatmapBucket::HeatmapWeight, BinderValues::Float,
         !values.get<style::HeatmapWeight>().isConstant()},
        {"radius", HeatmapBucket::HeatmapRadius, BinderValues::Float,
         !values.get<style::HeatmapRadius>().isConstant()},
    };

    std::unique_ptr<gfx::DrawableBuilder> builder;
    const auto build = [&](const TileBucket<HeatmapBucket>& tile) {
        const HeatmapBucket& bucket = tile.bucket;
        auto attributes = context.createVertexAttributeArray();
        const gfx::PropertiesAsUniforms uniforms =
            addBinderAttributes(*attributes, *tile.binders, properties, 1, MissingBinder::AsUniform);
        const auto shader = kernelShaders_->getOrCreateShader(context, uniforms, "a_pos");
        if (!shader) {
            return;
        }
        attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
            ->setSharedRawData(bucket.sharedVertices, 0, 0, sizeof(CircleVertex),
                               gfx::AttributeDataType::Short2);

        // Made for the first tile that needs building, so an update without one makes no builder.
        // The state set here is the same for all tiles; shader, attributes, vertices and segments
        // are set again for each.
        if (!builder) {
            builder = context.createDrawableBuilder("heatmap");
            builder->setRenderPass(pass);
            builder->setEnableDepth(false);
            builder->setDepthType(gfx::DepthMaskType::ReadOnly);
            builder->setEnableStencil(false);
            // Overlapping kernels must add up: 0.25 over 0.5 gives a density of 0.75, where alpha
            // blending would let the later kernel cover part of the earlier one.
            builder->setColorMode(gfx::ColorMode::additive());
            builder->setCullFaceMode(gfx::CullFaceMode::disabled());
        }
        builder->setShader(shader);
        builder->setVertexAttributes(attributes);
        // No vertex bytes are passed, only their count and type: the positions come from the
        // bucket's shared vertices, bound as an attribute above.
        builder->setRawVertices({}, bucket.vertices->elements(), gfx::AttributeDataType::Short2);
        builder->setSegments(gfx::DrawMode::triangles(), bucket.sharedTriangles, bucket.segments.data(),
                             bucket.segments.size());
        builder->flush(context);
        for (auto& drawable : builder->takeDrawables()) {
            addTileDrawable(group, pass, tile.tile, tile.data, std::move(drawable),
                            std::make_unique<LayerDrawableData>(tile.binders));
        }
    };
    walkTileBuckets<HeatmapBucket>(group, {.pass = pass, .typeName = "Heatmap", .build = build});
}

// Replaces the colour drawable. Expects update to have made the layer group, the render target,
// the texture shader and the tweaker, and uses them without checks.
void RenderHeatmapLayer::buildTexture(gfx::Context& context) {
    statistics_.drawablesRemoved += layerGroup_->clearDrawables();

    if (!quadVertices_) {
        quadVertices_ = RenderStaticData::heatmapTextureVertices();
        quadIndices_ = RenderStaticData::quadTriangleIndices();
        quadSegments_ = RenderStaticData::tileTriangleSegments();
    }
    auto attributes = context.createVertexAttributeArray();
    attributes->set(0, 0, gfx::AttributeDataType::Short2, 0)
        ->setSharedRawData(quadVertices_, 0, 0, sizeof(FillVertex), gfx::AttributeDataType::Short2);
    if (!rampTexture_) {
        rampTexture_ = context.createTexture2D();
        rampTexture_->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
        // Clamping keeps a lookup at either end of the ramp from wrapping round to the colour of
        // the other end; linear filtering blends between neighbouring entries.
        rampTexture_->setSamplerConfiguration(
            {gfx::TextureFilterType::Linear, gfx::TextureWrapType::Clamp, gfx::TextureWrapType::Clamp});
        rampTexture_->upload(colorRamp_.data.get(), colorRamp_.size);
    }

    auto builder = context.createDrawableBuilder("heatmapTexture");
    builder->setShader(textureShader_);
    builder->setRenderPass(pass);
    builder->setEnableDepth(false);
    builder->setDepthType(gfx::DepthMaskType::ReadOnly);
    builder->setEnableStencil(false);
    builder->setColorMode(gfx::ColorMode::alphaBlended());
    builder->setCullFaceMode(gfx::CullFaceMode::disabled());
    builder->setVertexAttributes(std::move(attributes));
    builder->setRawVertices({}, quadVertices_->elements(), gfx::AttributeDataType::Short2);
    builder->setSegments(gfx::DrawMode::triangles(), quadIndices_, quadSegments_.data(),
                         quadSegments_.size());
    // Slot 0 is the density and slot 1 the ramp that turns it into colour.
    builder->setTexture(renderTarget_->getTexture(), 0);
    builder->setTexture(rampTexture_, 1);
    builder->flush(context);
    // The cast holds because update makes this group with createLayerGroup, not as a tile group.
    auto& group = static_cast<LayerGroup&>(*layerGroup_);
    for (auto& drawable : builder->takeDrawables()) {
        drawable->setLayerTweaker(textureTweaker_);
        group.addDrawable(std::move(drawable));
        statistics_.drawablesAdded++;
    }
}

} // namespace vlr
