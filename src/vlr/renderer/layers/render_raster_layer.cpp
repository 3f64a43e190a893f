/*
 * Turns raster buckets into alpha-blended textured quads. evaluate picks the render pass, prepare
 * fetches the image source's data, and update then follows one of two paths: the image path builds
 * its drawables anew on each call, while the tile path keeps a tile's drawable until the bucket's
 * quads change. Both paths go through the same geometry, texture and builder helpers, whose
 * per-update objects update drops at its end. The hooks for clearing, removal, index and
 * visibility call the base class first and then repeat the step for the image group, which is null
 * until an image has been drawn.
 */
#include <vlr/renderer/layers/render_raster_layer.hpp>

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/vertex_attribute.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/renderer/layers/layer_drawable_data.hpp>
#include <vlr/renderer/layers/raster_geometry.hpp>
#include <vlr/renderer/layers/raster_layer_tweaker.hpp>
#include <vlr/renderer/layers/tile_bucket_walk.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/selective_evaluation.hpp>
#include <vlr/renderer/sources/image_source_render_data.hpp>
#include <vlr/renderer/sources/render_source.hpp>

namespace vlr {

namespace {

// The pass given to the builder and to the tile walk. evaluate names the same pass on its own, so
// the two have to change together.
constexpr RenderPass pass = RenderPass::Translucent;

// Position and texture position, two 16-bit integers each, in one buffer.
// Drawables built before the bucket's quads last changed draw stale geometry.
bool staleFor(const gfx::Drawable& drawable, const RasterBucket& bucket) {
    // The shared tile quad cannot go stale, so only buckets with quads of their own are compared.
    // A drawable created at time 5 is stale once the vertices are modified at 7, but not when both
    // times are 5. Triangles count as changed while they are still dirty.
    return bucket.hasOwnGeometry() &&
           (drawable.getCreationTime() < bucket.vertices->getModifiedTime() || bucket.triangles->isDirty());
}

} // namespace

RenderRasterLayer::RenderRasterLayer(Immutable<style::RasterLayerImpl> impl)
    : TypedRenderLayer(impl) {}

// Defined here because the header only forward-declares the drawable builder, and destroying the
// unique_ptr to it needs the complete type.
RenderRasterLayer::~RenderRasterLayer() = default;

void RenderRasterLayer::evaluate(const EvaluationParameters& parameters) {
    auto properties = std::make_shared<EvaluatedRasterLayer>(
        typedImpl(), evaluateSelectively<style::RasterPaintProperties>(unevaluated_, evaluated().evaluated,
                                                                       parameters, !evaluatedOnce_));
    // An opacity of exactly 0 gives an empty pass mask, while 0.01 already asks for the
    // translucent pass.
    const std::uint8_t passes = properties->evaluated.get<style::RasterOpacity>() > 0.0f
                                    ? static_cast<std::uint8_t>(RenderPass::Translucent)
                                    : 0;
    takeEvaluated(std::move(properties), passes);
}

void RenderRasterLayer::prepare(const LayerPrepareParameters& parameters) {
    RenderLayer::prepare(parameters);
    // Borrowed from the source and fetched anew in each prepare; null without a source. A non-null
    // pointer sends update down the image path.
    imageData_ = parameters.source ? parameters.source->getImageRenderData() : nullptr;
}

// Returns the sum over both kinds of drawables: 4 removed by the base class and 2 images give 6.
// Only the image part is added to the statistics here.
std::size_t RenderRasterLayer::clearAllDrawables() {
    std::size_t count = RenderLayer::clearAllDrawables();
    if (imageGroup_) {
        const std::size_t images = imageGroup_->clearDrawables();
        statistics_.drawablesRemoved += images;
        count += images;
    }
    return count;
}

void RenderRasterLayer::onLayerRemoved(UniqueChangeRequestVec& changes) {
    RenderLayer::onLayerRemoved(changes);
    if (imageGroup_) {
        // The drawables go at once, while the removal of the group itself is queued as a change
        // request.
        imageGroup_->clearDrawables();
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(imageGroup_));
    }
}

void RenderRasterLayer::setLayerIndex(std::int32_t index, UniqueChangeRequestVec& changes) {
    RenderLayer::setLayerIndex(index, changes);
    // A request is queued only when the index really differs. A group that does not exist yet
    // takes the current layerIndex_ when updateImage makes it.
    if (imageGroup_ && imageGroup_->getLayerIndex() != index) {
        changes.emplace_back(std::make_unique<UpdateLayerGroupIndexRequest>(imageGroup_, index));
    }
}

void RenderRasterLayer::setRenderable(bool renderable, UniqueChangeRequestVec& changes) {
    RenderLayer::setRenderable(renderable, changes);
    // Without a group there is nothing to switch; updateImage looks at renderable_ when it makes
    // one later.
    if (!imageGroup_) {
        return;
    }
    if (renderable) {
        changes.emplace_back(std::make_unique<AddLayerGroupRequest>(imageGroup_));
    } else {
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(imageGroup_));
    }
}

void RenderRasterLayer::update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState&,
                               const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                               UniqueChangeRequestVec& changes) {
    const bool hasTiles = renderTiles_ && !renderTiles_->empty();
    // Image data alone is enough to go on, even with no tiles. With neither, whatever was drawn
    // before has to be cleared.
    if (!hasTiles && !imageData_) {
        clearAllDrawables();
        return;
    }
    if (!shader_) {
        shader_ = context.getGenericShader(shaders, "RasterShader");
        // With no shader the update ends early and asks for it again next time; drawables made
        // earlier stay as they are.
        if (!shader_) {
            return;
        }
    }
    if (!layerTweaker_) {
        layerTweaker_ = std::make_shared<RasterLayerTweaker>(getID(), evaluatedProperties_);
        // Reaches the groups that exist by now, and either may be null. Groups made later get the
        // tweaker from updateImage or updateTiles. The cast gives both pointers the one type the
        // list needs.
        for (LayerGroupBase* group : {layerGroup_.get(), static_cast<LayerGroupBase*>(imageGroup_.get())}) {
            if (group) {
                group->addLayerTweaker(layerTweaker_);
            }
        }
    }
    // The tile quad is made once and kept across updates; geometryFor hands it to all tiles
    // without geometry of their own.
    if (!staticVertices_) {
        staticVertices_ = RenderStaticData::rasterVertices();
        staticIndices_ = RenderStaticData::quadTriangleIndices();
        staticSegments_ = std::make_shared<SegmentVector>(RenderStaticData::tileTriangleSegments());
    }

    if (imageData_) {
        updateImage(context, changes);
    } else {
        updateTiles(context, changes);
    }
    // Both are caches for a single update. The early returns above come before their first use, so
    // they leave nothing behind.
    staticAttributes_.reset();
    builder_.reset();
}

// Gathers what a drawable needs to draw the bucket. The segments are returned as a raw pointer
// into the bucket or into staticSegments_, so the result must not outlive its owner.
RasterGeometry RenderRasterLayer::geometryFor(gfx::Context& context, const RasterBucket& bucket) {
    if (!bucket.hasOwnGeometry()) {
        // Made once per update and shared by the tiles on the tile quad, whereas a bucket with its
        // own quads gets a new attribute array on each call.
        if (!staticAttributes_) {
            staticAttributes_ = rasterVertexAttributes(context, staticVertices_);
        }
        return {staticAttributes_, staticVertices_->elements(), staticIndices_, staticSegments_.get()};
    }
    return {rasterVertexAttributes(context, bucket.sharedVertices), bucket.vertices->elements(),
            bucket.sharedTriangles, &bucket.segments};
}

std::shared_ptr<gfx::Texture2D> RenderRasterLayer::textureFor(gfx::Context& context, RasterBucket& bucket) {
    // Callers take null to mean that no texture is set, and still build the drawable.
    if (!bucket.image) {
        return nullptr;
    }
    // The texture lives in the bucket, so the pixels are uploaded once however many drawables or
    // world copies use it.
    if (!bucket.texture) {
        bucket.texture = context.createTexture2D();
        bucket.texture->setFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::UnsignedByte);
        bucket.texture->upload(bucket.image->data.get(), bucket.image->size);
    }
    const bool nearest =
        evaluated().evaluated.get<style::RasterResampling>() == style::RasterResamplingType::Nearest;
    // Clamping keeps linear filtering at the image's edge from mixing in texels of the opposite
    // edge.
    bucket.texture->setSamplerConfiguration(
        {nearest ? gfx::TextureFilterType::Nearest : gfx::TextureFilterType::Linear,
         gfx::TextureWrapType::Clamp, gfx::TextureWrapType::Clamp, true, false});
    return bucket.texture;
}

// One builder serves all drawables of an update, so the settings made here hold for each of them;
// textures, attributes and segments are set per drawable by the callers.
gfx::DrawableBuilder& RenderRasterLayer::builderFor(gfx::Context& context) {
    if (!builder_) {
        builder_ = context.createDrawableBuilder("raster");
        builder_->setShader(shader_);
        builder_->setRenderPass(pass);
        builder_->setSubLayerIndex(0);
        // Blended quads leave the depth buffer unwritten.
        builder_->setDepthType(gfx::DepthMaskType::ReadOnly);
        builder_->setEnableStencil(false);
        builder_->setColorMode(gfx::ColorMode::alphaBlended());
        builder_->setCullFaceMode(gfx::CullFaceMode::disabled());
    }
    return *builder_;
}

void RenderRasterLayer::updateImage(gfx::Context& context, UniqueChangeRequestVec& changes) {
    // Cleared before the bucket is checked, so that an image that has gone leaves nothing on
    // screen.
    if (imageGroup_) {
        statistics_.drawablesRemoved += imageGroup_->clearDrawables();
    }
    const std::shared_ptr<RasterBucket>& bucket = imageData_->bucket;
    if (!bucket || bucket->vertices->empty()) {
        return;
    }
    if (!imageGroup_) {
        imageGroup_ = context.createLayerGroup(layerIndex_, 64, getID());
        if (!imageGroup_) {
            return;
        }
        imageGroup_->addLayerTweaker(layerTweaker_);
        // Earlier setRenderable calls could not reach a group that did not exist, so the current
        // state is queued together with its creation.
        if (renderable_) {
            changes.emplace_back(std::make_unique<AddLayerGroupRequest>(imageGroup_));
        } else {
            changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(imageGroup_));
        }
    }
    // One pass of the loop for each world copy: two matrices give two sets of drawables over the
    // same geometry and texture. Textures are set inside the loop because a flush empties them.
    for (const mat4& matrix : imageData_->matrices) {
        gfx::DrawableBuilder& builder = builderFor(context);
        const RasterGeometry geometry = geometryFor(context, *bucket);
        if (const auto texture = textureFor(context, *bucket)) {
            builder.setTexture(texture, 0);
            builder.setTexture(texture, 1);
        }
        builder.setVertexAttributes(geometry.attributes);
        // No vertex bytes are passed, only their count; the data itself is in the shared
        // attributes.
        builder.setRawVertices({}, geometry.vertexCount, gfx::AttributeDataType::Short2);
        builder.setSegments(gfx::DrawMode::triangles(), geometry.indices, geometry.segments->data(),
                            geometry.segments->size());
        builder.flush(context);
        for (auto& drawable : builder.takeDrawables()) {
            drawable->setData(std::make_unique<RasterDrawableData>(matrix));
            drawable->setLayerTweaker(layerTweaker_);
            imageGroup_->addDrawable(std::move(drawable));
            statistics_.drawablesAdded++;
        }
    }
}

void RenderRasterLayer::updateTiles(gfx::Context& context, UniqueChangeRequestVec& changes) {
    if (!layerGroup_) {
        if (!ensureTileLayerGroup(context, changes)) {
            return;
        }
        layerGroup_->addLayerTweaker(layerTweaker_);
    }
    // The cast relies on ensureTileLayerGroup being what creates this layer's main group.
    auto* group = static_cast<TileLayerGroup*>(layerGroup_.get());
    const auto refresh = [&](const TileBucket<RasterBucket>& tile, gfx::Drawable& drawable) {
        // A changed quad asks the walk for a rebuild. Otherwise the drawable is kept and only
        // pointed at the current attributes, indices and segments.
        if (staleFor(drawable, tile.bucket)) {
            return DrawableRefresh::Rebuild;
        }
        const RasterGeometry geometry = geometryFor(context, tile.bucket);
        drawable.setSegments(geometry.attributes, geometry.vertexCount, gfx::DrawMode::triangles(),
                             geometry.indices, geometry.segments->data(), geometry.segments->size());
        return DrawableRefresh::Kept;
    };
    const auto build = [&](const TileBucket<RasterBucket>& tile) {
        gfx::DrawableBuilder& builder = builderFor(context);
        // A flush empties the builder's textures: every tile's drawable gets its own bucket's.
        if (const auto texture = textureFor(context, tile.bucket)) {
            builder.setTexture(texture, 0);
            builder.setTexture(texture, 1);
        }
        const RasterGeometry geometry = geometryFor(context, tile.bucket);
        builder.setVertexAttributes(geometry.attributes);
        builder.setRawVertices({}, geometry.vertexCount, gfx::AttributeDataType::Short2);
        builder.setSegments(gfx::DrawMode::triangles(), geometry.indices, geometry.segments->data(),
                            geometry.segments->size());
        builder.flush(context);
        for (auto& drawable : builder.takeDrawables()) {
            addTileDrawable(*group, pass, tile.tile, tile.data, std::move(drawable), nullptr);
        }
    };
    walkTileBuckets<RasterBucket>(*group,
                                  {.pass = pass, .typeName = "Raster", .refresh = refresh, .build = build});
}

} // namespace vlr
