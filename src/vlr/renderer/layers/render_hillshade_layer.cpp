/*
 * Shades terrain in two steps: each tile's elevation image is first drawn into a render target of
 * its own, and the tile's map drawable then samples that target's texture. An update drops targets
 * that are out of use, gets the group and shaders, and walks the tile buckets with three callbacks
 * that prepare, refresh or build. A target is known in two places, the bucket and preparedTiles_,
 * and the retire methods keep both in step with the add and remove requests sent to the renderer.
 * The list holds its buckets weakly, so a bucket can go away while its entry remains until the
 * next clean-up.
 */
#include <vlr/renderer/layers/render_hillshade_layer.hpp>

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/layers/hillshade_layer_tweaker.hpp>
#include <vlr/renderer/layers/hillshade_prepare_layer_tweaker.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/raster_geometry.hpp>
#include <vlr/renderer/layers/tile_bucket_walk.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/renderer/sources/render_source.hpp>

#include <algorithm>

namespace vlr {

namespace {

constexpr RenderPass pass = RenderPass::Translucent;

// The state shared by both steps; only name, shader and blending differ between the drawables that
// prepare a tile and those that shade it.
std::unique_ptr<gfx::DrawableBuilder> makeBuilder(gfx::Context& context, const char* name,
                                                  std::shared_ptr<gfx::Shader> shader,
                                                  const gfx::ColorMode& color) {
    auto builder = context.createDrawableBuilder(name);
    builder->setShader(std::move(shader));
    builder->setRenderPass(pass);
    builder->setDepthType(gfx::DepthMaskType::ReadOnly);
    builder->setEnableStencil(false);
    builder->setColorMode(color);
    builder->setCullFaceMode(gfx::CullFaceMode::disabled());
    return builder;
}

} // namespace

RenderHillshadeLayer::RenderHillshadeLayer(Immutable<style::HillshadeLayerImpl> impl)
    : TypedRenderLayer(impl) {}

RenderHillshadeLayer::~RenderHillshadeLayer() {
    // The targets go here, on the render thread, rather than with their buckets on the pool.
    UniqueChangeRequestVec unused;
    retireAll(true, unused);
}

void RenderHillshadeLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedHillshadeLayer>(
        typedImpl(), evaluateSelectively<style::HillshadePaintProperties>(unevaluated_, evaluated().evaluated,
                                                                          parameters, !evaluatedOnce_));
    // An exaggeration of 0 gives no passes, so update returns before it prepares or builds
    // anything; 0.5 sets both the translucent and the 3D bit.
    const std::uint8_t passes = properties->evaluated.get<style::HillshadeExaggeration>() > 0.0f
                                    ? static_cast<std::uint8_t>(RenderPass::Translucent | RenderPass::Pass3D)
                                    : 0;
    takeEvaluated(std::move(properties), passes);
    // The preparing step has a tweaker of its own, shared by the groups of the targets, and must
    // be handed the new properties after they have been taken over.
    if (prepareTweaker_) {
        prepareTweaker_->updateProperties(evaluatedProperties_);
    }
}

void RenderHillshadeLayer::prepare(const LayerPrepareParameters& parameters) {
    RenderLayer::prepare(parameters);
    // Falls back to 15 without a source. The value goes into the data of each prepare drawable
    // when that is made, so a tile prepared earlier keeps the one it got then.
    maxzoom_ = parameters.source ? parameters.source->getMaxZoom() : 15;
}

void RenderHillshadeLayer::layerChanged(const TransitionParameters& parameters,
                                        const Immutable<style::Layer::Impl>& impl,
                                        UniqueChangeRequestVec& changes) {
    RenderLayer::layerChanged(parameters, impl, changes);
    // The next tile to be prepared makes a new tweaker from the properties current at that time.
    prepareTweaker_.reset();
}

void RenderHillshadeLayer::onLayerRemoved(UniqueChangeRequestVec& changes) {
    RenderLayer::onLayerRemoved(changes);
    // Nobody draws the prepared textures any more: the buckets let them go too.
    retireAll(true, changes);
}

void RenderHillshadeLayer::setRenderable(bool renderable, UniqueChangeRequestVec& changes) {
    RenderLayer::setRenderable(renderable, changes);
    // The buckets keep their targets, so their prepared textures still serve the shading.
    retireAll(false, changes);
}

// Lists the targets that have been added and not yet removed again. After setRenderable the
// entries are still there but no longer announced, so the result is empty until another tile is
// prepared.
std::vector<std::shared_ptr<RenderTarget>> RenderHillshadeLayer::getRenderTargets() const {
    std::vector<std::shared_ptr<RenderTarget>> targets;
    for (const PreparedTile& prepared : preparedTiles_) {
        if (prepared.announced) {
            targets.push_back(prepared.target);
        }
    }
    return targets;
}

// Withdraws a target from the renderer and, if fromBucket is set, from its bucket as well.
// Clearing the announced mark makes a second call harmless: going from hidden to removed sends one
// remove request, not two. The entry itself stays in the list, and erasing it is up to the caller.
void RenderHillshadeLayer::retire(PreparedTile& prepared, bool fromBucket, UniqueChangeRequestVec& changes) {
    if (prepared.announced) {
        changes.emplace_back(std::make_unique<RemoveRenderTargetRequest>(prepared.target));
        prepared.announced = false;
    }
    if (!fromBucket) {
        return;
    }
    // The bucket may be gone, or may hold a newer target by now. Only a bucket that still has this
    // very target is reset; otherwise the newer one would be lost. The three fields change
    // together, so that the prepare callback sees the tile as unprepared.
    if (const auto bucket = prepared.bucket.lock(); bucket && bucket->renderTarget == prepared.target) {
        bucket->renderTarget.reset();
        bucket->renderTargetMade = false;
        bucket->prepared = false;
    }
}

void RenderHillshadeLayer::retireAll(bool fromBuckets, UniqueChangeRequestVec& changes) {
    for (PreparedTile& prepared : preparedTiles_) {
        retire(prepared, fromBuckets, changes);
    }
    // Entries whose buckets keep their targets must stay, or a later call could no longer find
    // those buckets to release them.
    if (fromBuckets) {
        preparedTiles_.clear();
    }
}

// Made on first use within an update and shared by the prepare drawables and the tiles without
// geometry of their own. Needs staticVertices_ to be set, which update does before its walk.
const std::shared_ptr<gfx::VertexAttributeArray>&
RenderHillshadeLayer::staticAttributes(gfx::Context& context) {
    if (!staticAttributes_) {
        staticAttributes_ = rasterVertexAttributes(context, staticVertices_);
    }
    return staticAttributes_;
}

// Gives the bucket a new target and fills that target's group with the drawable that turns
// elevation data into the prepared texture. Returns false if the target or its group cannot be
// made, and sets stop only in the second case.
bool RenderHillshadeLayer::prepareTile(gfx::Context& context, const OverscaledTileID& id,
                                       const std::shared_ptr<HillshadeBucket>& bucket,
                                       UniqueChangeRequestVec& changes, bool& stop) {
    // The tile's earlier target served data that is gone: replaced, or bordered anew.
    std::erase_if(preparedTiles_, [&](PreparedTile& prepared) {
        if (prepared.id != id) {
            return false;
        }
        retire(prepared, true, changes);
        return true;
    });

    const DEMData& dem = bucket->getDEMData();
    // The target takes its side from dim, not from the uploaded image, which has a size of its
    // own: a dim of 256 gives 256 × 256 pixels.
    const auto side = static_cast<std::uint16_t>(dem.dim);
    auto target = context.createRenderTarget({side, side}, gfx::TextureChannelDataType::UnsignedByte);
    if (!target) {
        return false;
    }
    bucket->renderTarget = target;
    bucket->renderTargetMade = true;
    bucket->prepared = true;
    changes.emplace_back(std::make_unique<AddRenderTargetRequest>(target));
    // The entry starts as announced, matching the add request just queued, so that retire knows to
    // send the remove request.
    preparedTiles_.push_back({id, bucket, target, true});

    auto group = context.createTileLayerGroup(0, 1, getID());
    if (!group) {
        stop = true;
        return false;
    }
    target->addLayerGroup(group, false);
    if (!prepareTweaker_) {
        prepareTweaker_ = std::make_shared<HillshadePrepareLayerTweaker>(getID(), evaluatedProperties_);
    }
    group->addLayerTweaker(prepareTweaker_);

    // Unblended, because the target holds values for the shading step to read: mixing them with
    // what was there before would alter them.
    auto builder = makeBuilder(context, "hillshadePrepare", prepareShader_, gfx::ColorMode::unblended());
    builder->setVertexAttributes(staticAttributes(context));
    builder->setRawVertices({}, staticVertices_->elements(), gfx::AttributeDataType::Short2);
    auto indices = std::make_shared<gfx::TriangleIndexVector>();
    // The four corners make two triangles that share the edge between vertices 1 and 2: 0, 1, 2
    // and 1, 3, 2.
    indices->emplace_back(0, 1, 2);
    indices->emplace_back(1, 3, 2);
    builder->setSegments(gfx::DrawMode::triangles(), indices, quadSegments_.data(), quadSegments_.size());
    auto texture = context.createTexture2D();
    texture->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
    texture->upload(dem.image->data.get(), dem.image->size);
    // Clamping keeps a sample at the tile's edge from picking up heights from the opposite edge.
    texture->setSamplerConfiguration({gfx::TextureFilterType::Linear, gfx::TextureWrapType::Clamp,
                                      gfx::TextureWrapType::Clamp, true, false});
    builder->setTexture(texture, 0);
    builder->flush(context);
    for (auto& drawable : builder->takeDrawables()) {
        // No tile data: the drawable must not hold the bucket that holds its target.
        drawable->setTileID(id);
        drawable->setLayerTweaker(prepareTweaker_);
        // As the drawable carries no tile data, what it needs to know of the elevation image
        // travels with it here.
        drawable->setData(std::make_unique<HillshadePrepareDrawableData>(dem.stride, dem.encoding, maxzoom_));
        group->addDrawable(pass, id, std::move(drawable));
        statistics_.drawablesAdded++;
    }
    return true;
}

void RenderHillshadeLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState&,
                                  const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                                  UniqueChangeRequestVec& changes) {
    // A target whose tile is no longer drawn goes, also from its bucket: a bucket in the tile
    // cache keeps no target, and is prepared again should its tile come back.
    std::erase_if(preparedTiles_, [&](PreparedTile& prepared) {
        const auto bucket = prepared.bucket.lock();
        if (bucket && findTileBucketSlot(prepared.id) && bucket->renderTarget == prepared.target) {
            return false;
        }
        retire(prepared, true, changes);
        return true;
    });

    TileLayerGroup* group = tileLayerGroupForTiles<HillshadeLayerTweaker>(context, changes);
    if (!group) {
        return;
    }
    if (!prepareShader_) {
        prepareShader_ = context.getGenericShader(shaders, "HillshadePrepareShader");
    }
    if (!hillshadeShader_) {
        hillshadeShader_ = context.getGenericShader(shaders, "HillshadeShader");
    }
    // Both steps are needed: without either shader there is nothing right to show, so existing
    // drawables are cleared. The lookup is repeated on the next update.
    if (!prepareShader_ || !hillshadeShader_) {
        clearAllDrawables();
        return;
    }
    if ((evaluated().renderPasses & static_cast<std::uint8_t>(pass)) == 0) {
        return;
    }
    if (!staticVertices_) {
        staticVertices_ = RenderStaticData::rasterVertices();
    }
    // Set before the walk because the geometry returned below points at this member instead of
    // holding segments itself.
    quadSegments_ = RenderStaticData::tileTriangleSegments();

    // Picks the bucket's own mesh if it has one, else the shared four-corner quad. The result
    // points at segments owned by the bucket or by the layer, so it is meant for use at once, not
    // for keeping.
    const auto geometryFor = [&](const HillshadeBucket& bucket) {
        if (bucket.hasOwnGeometry()) {
            return RasterGeometry{rasterVertexAttributes(context, bucket.sharedVertices),
                                  bucket.vertices->elements(), bucket.sharedTriangles, &bucket.segments};
        }
        auto indices = std::make_shared<gfx::TriangleIndexVector>();
        indices->emplace_back(0, 1, 2);
        indices->emplace_back(1, 3, 2);
        return RasterGeometry{staticAttributes(context), staticVertices_->elements(), std::move(indices),
                              &quadSegments_};
    };

    const auto prepareHook = [&](const TileBucket<HillshadeBucket>& tile) {
        // A tile is prepared once and then reused on later updates. Retiring its target clears
        // both conditions, which brings it back through prepareTile.
        if (tile.bucket.prepared && tile.bucket.renderTarget) {
            return TilePreparation::Ready;
        }
        bool stop = false;
        const bool prepared = prepareTile(
            context, tile.id(), std::static_pointer_cast<HillshadeBucket>(tile.data.bucket), changes, stop);
        // stop is tested first because prepareTile returns false in both failures: no target skips
        // this tile, while no group ends the preparation as Stopped.
        return stop ? TilePreparation::Stopped : prepared ? TilePreparation::Ready : TilePreparation::Skipped;
    };
    // A kept drawable gets geometry and texture again: the tile may have been prepared anew since,
    // with another target, and the shared attributes are made afresh in each update that uses
    // them.
    const auto refresh = [&](const TileBucket<HillshadeBucket>& tile, gfx::Drawable& drawable) {
        const RasterGeometry geometry = geometryFor(tile.bucket);
        drawable.setSegments(geometry.attributes, geometry.vertexCount, gfx::DrawMode::triangles(),
                             geometry.indices, geometry.segments->data(), geometry.segments->size());
        drawable.setTexture(tile.bucket.renderTarget->getTexture(), 0);
        return DrawableRefresh::Kept;
    };
    std::unique_ptr<gfx::DrawableBuilder> builder;
    const auto build = [&](const TileBucket<HillshadeBucket>& tile) {
        if (!builder) {
            builder = makeBuilder(context, "hillshade", hillshadeShader_, gfx::ColorMode::alphaBlended());
        }
        const RasterGeometry geometry = geometryFor(tile.bucket);
        builder->setVertexAttributes(geometry.attributes);
        builder->setRawVertices({}, geometry.vertexCount, gfx::AttributeDataType::Short2);
        builder->setSegments(gfx::DrawMode::triangles(), geometry.indices, geometry.segments->data(),
                             geometry.segments->size());
        // Relies on the prepare callback having answered Ready for this tile; the target is used
        // without a check.
        builder->setTexture(tile.bucket.renderTarget->getTexture(), 0);
        builder->flush(context);
        for (auto& drawable : builder->takeDrawables()) {
            addTileDrawable(*group, pass, tile.tile, tile.data, std::move(drawable), nullptr);
        }
    };
    walkTileBuckets<HillshadeBucket>(
        *group,
        {.pass = pass, .typeName = "Hillshade", .prepare = prepareHook, .refresh = refresh, .build = build});
    // The shared attributes serve one update only. The early returns above all come before the
    // walk that makes them, so none of those leaves them behind.
    staticAttributes_.reset();
}

} // namespace vlr
