/*
 * Keeps one style layer's drawables in step with the tiles it draws. prepare() takes the frame's
 * tiles from the source and carries the recorded bucket identity of each tile still drawn into a
 * new map. The per-tile helpers compare that record with the tile's current bucket and drop
 * drawables built from a different one, so a tile walk relies on prepare() having run for the
 * frame. Drawables are edited directly in the layer group, while the group's own arrival, move or
 * departure is queued as a change request for the caller to pass on.
 */
#include <vlr/renderer/render_layer.hpp>

#include <vlr/gfx/context.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/style/color_ramp_value.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>

namespace vlr {

RenderLayer::RenderLayer(Immutable<EvaluatedLayer> properties)
    : baseImpl(properties->layerImpl)
    , evaluatedProperties_(std::move(properties))
    , renderTileStorage_(std::make_shared<const std::vector<RenderTile>>()) {}

RenderLayer::~RenderLayer() = default;

void RenderLayer::prepare(const LayerPrepareParameters& parameters) {
    // A layer without a source gets no tile list and an empty storage vector, so
    // renderTileStorage_ can be dereferenced either way, while renderTiles_ has to be tested
    // first.
    if (parameters.source) {
        renderTiles_ = parameters.source->getRenderTilesWithoutFading();
        renderTileStorage_ = parameters.source->getRenderTiles();
    } else {
        renderTiles_.reset();
        renderTileStorage_ = std::make_shared<const std::vector<RenderTile>>();
    }
    refreshTileBucketMap();
    collectRenderPasses();
}

void RenderLayer::collectRenderPasses() {
    if (!renderTiles_) {
        return;
    }
    for (const RenderTile& tile : *renderTiles_) {
        if (!tile.renderData) {
            continue;
        }
        if (const LayerRenderData* data = tile.renderData->getLayerRenderData(*baseImpl)) {
            if (data->layerProperties) {
                // Passes are only added to the mask here. A pass that was set before this frame's
                // tiles were read stays set.
                renderPasses_ |= data->layerProperties->renderPasses;
            }
        }
    }
}

void RenderLayer::refreshTileBucketMap() {
    if (!renderTiles_ || renderTiles_->empty()) {
        bucketMap_.clear();
        return;
    }
    // The new map is filled while the old one is still readable, then the two are swapped. A tile
    // drawn in both frames keeps its identity, a new tile is entered with the 0 that find() gives,
    // and a tile left out of the list loses its record.
    scratchBucketMap_.reset(renderTiles_->size());
    for (const RenderTile& tile : *renderTiles_) {
        const OverscaledTileID& id = tile.tile.id;
        scratchBucketMap_.insert(id, bucketMap_.find(id));
    }
    bucketMap_.swap(scratchBucketMap_);
    scratchBucketMap_.clear();
}

void RenderLayer::layerChanged(const TransitionParameters&, const Immutable<style::Layer::Impl>&,
                               UniqueChangeRequestVec&) {
    layerTweaker_.reset();
}

void RenderLayer::onLayerRemoved(UniqueChangeRequestVec& changes) {
    // The drawables go at once, but the group itself leaves through the queued request.
    clearAllDrawables();
    if (layerGroup_) {
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(layerGroup_));
    }
}

void RenderLayer::setLayerIndex(std::int32_t index, UniqueChangeRequestVec& changes) {
    // Stored even when there is no group yet, because ensureTileLayerGroup() creates the group at
    // this index. A request is needed only for an existing group that stands elsewhere.
    layerIndex_ = index;
    if (layerGroup_ && layerGroup_->getLayerIndex() != index) {
        changes.emplace_back(std::make_unique<UpdateLayerGroupIndexRequest>(layerGroup_, index));
    }
}

void RenderLayer::setRenderable(bool renderable, UniqueChangeRequestVec& changes) {
    // Remembered without a group too: replaceLayerGroup() reads it to decide which request a later
    // group gets.
    renderable_ = renderable;
    if (!layerGroup_) {
        return;
    }
    if (renderable) {
        changes.emplace_back(std::make_unique<AddLayerGroupRequest>(layerGroup_));
    } else {
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(layerGroup_));
    }
}

std::size_t RenderLayer::clearAllDrawables() {
    if (!layerGroup_) {
        return 0;
    }
    // The count has to be read before the clearing, which would leave nothing to count.
    const std::size_t count = layerGroup_->getDrawableCount();
    statistics_.drawablesRemoved += count;
    layerGroup_->clearDrawables();
    return count;
}

std::size_t RenderLayer::clearTileDrawables(RenderPass pass, const OverscaledTileID& id) {
    // The cast gives null both for a missing group and for a group that is not tiled, so either
    // case removes nothing and returns 0.
    auto* group = dynamic_cast<TileLayerGroup*>(layerGroup_.get());
    if (!group) {
        return 0;
    }
    const std::size_t count = group->removeDrawables(pass, id).size();
    statistics_.drawablesRemoved += count;
    return count;
}

void RenderLayer::reportBucketWithoutBinders(std::uint64_t bucket, RenderPass pass,
                                             const OverscaledTileID& tileID, const char* typeName) {
    // Compares with the last reported identity alone, so the same bucket met frame after frame
    // gives a single log line. The drawables are cleared each time, logged or not.
    if (reportedBucket_ != bucket) {
        reportedBucket_ = bucket;
        Log::Error(Event::General, std::string(typeName) + " layer " + getID() + ": the bucket of tile " +
                                       util::toString(tileID) + " has no binders for it");
    }
    clearTileDrawables(pass, tileID);
}

void RenderLayer::recordTileBucket(std::uint64_t bucket, RenderPass pass, const OverscaledTileID& tileID) {
    if (std::uint64_t* slot = findTileBucketSlot(tileID)) {
        // A slot of 0 means nothing was built yet, so there is nothing to drop. With 7 recorded
        // and bucket 9 arriving, the drawables of this pass go and 9 is stored; with 9 arriving
        // again they stay. A tile without a slot is not drawn this frame and is left alone.
        if (*slot != 0 && *slot != bucket) {
            clearTileDrawables(pass, tileID);
        }
        *slot = bucket;
    }
}

bool RenderLayer::beginTileWalk(TileLayerGroup& group, RenderPass pass, bool dropOtherPasses,
                                bool clipToTiles) {
    // Stale entries are collected first and removed afterwards, so that the group is not changed
    // while it is being visited. A pass and tile pair is listed once for each of its drawables.
    std::vector<std::pair<RenderPass, OverscaledTileID>> stale;
    group.visitTileDrawables([&](RenderPass drawablePass, const OverscaledTileID& id, const gfx::Drawable&) {
        if ((dropOtherPasses && drawablePass != pass) || !findTileBucketSlot(id)) {
            stale.emplace_back(drawablePass, id);
        }
    });
    for (const auto& [stalePass, id] : stale) {
        statistics_.drawablesRemoved += group.removeDrawables(stalePass, id).size();
    }
    if (clipToTiles) {
        group.setRenderTiles(renderTiles_);
    }
    // The pruning above has been done even when this returns false, so a layer that stops drawing
    // still loses its old drawables.
    return pass != RenderPass::None && renderTiles_;
}

const LayerRenderData* RenderLayer::tileLayerData(const RenderTile& tile, RenderPass pass) {
    const LayerRenderData* data = tile.renderData ? tile.renderData->getLayerRenderData(*baseImpl) : nullptr;
    // A tile whose one bucket serves every layer (raster, elevation) brings no layer properties:
    // the layer's own passes decide.
    const EvaluatedLayer* properties = data && data->layerProperties ? data->layerProperties.get()
                                       : data                        ? evaluatedProperties_.get()
                                                                     : nullptr;
    // Each reason not to draw ends the same way: the drawables of this pass go, so that a caller
    // can simply skip the tile on null.
    if (!data || !data->bucket || !properties ||
        (properties->renderPasses & static_cast<std::uint8_t>(pass)) == 0) {
        clearTileDrawables(pass, tile.tile.id);
        return nullptr;
    }
    return data;
}

void RenderLayer::keepTileDrawablesOn(TileLayerGroup& group, RenderPass pass, const RenderTile& tile) {
    group.visitDrawables(pass, tile.tile.id, [&](gfx::Drawable& drawable) {
        // The second field is a raw pointer into a tile list, so the list is handed over with it
        // and the two must change together.
        drawable.tileData().renderTiles = renderTiles_;
        drawable.tileData().renderTile = &tile;
    });
}

void RenderLayer::addTileDrawable(TileLayerGroup& group, RenderPass pass, const RenderTile& tile,
                                  const LayerRenderData& data, gfx::UniqueDrawable drawable,
                                  std::unique_ptr<gfx::DrawableData> drawableData) {
    const OverscaledTileID& tileID = tile.tile.id;
    drawable->setTileID(tileID);
    drawable->setLayerTweaker(layerTweaker_);
    drawable->setData(std::move(drawableData));
    // Keeps the address of the tile, which therefore has to be an element of the current render
    // tiles and not a local copy.
    drawable->tileData() = {data.bucket, renderTiles_, &tile};
    group.addDrawable(pass, tileID, std::move(drawable));
    statistics_.drawablesAdded++;
}

void RenderLayer::replaceLayerGroup(std::shared_ptr<LayerGroupBase> group, UniqueChangeRequestVec& changes) {
    // The old group's removal is queued before the new group's request. Passing null is allowed
    // and leaves the layer without a group.
    if (layerGroup_) {
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(layerGroup_));
    }
    layerGroup_ = std::move(group);
    if (!layerGroup_) {
        return;
    }
    if (renderable_) {
        changes.emplace_back(std::make_unique<AddLayerGroupRequest>(layerGroup_));
    } else {
        changes.emplace_back(std::make_unique<RemoveLayerGroupRequest>(layerGroup_));
    }
}

TileLayerGroup* RenderLayer::ensureTileLayerGroup(gfx::Context& context, UniqueChangeRequestVec& changes) {
    if (!layerGroup_) {
        auto group = context.createTileLayerGroup(layerIndex_, 64, getID());
        if (!group) {
            return nullptr;
        }
        replaceLayerGroup(std::move(group), changes);
    }
    // The unchecked cast holds as long as a layer using this function never installs another kind
    // of group through replaceLayerGroup().
    return static_cast<TileLayerGroup*>(layerGroup_.get());
}

void RenderLayer::attachLayerTweaker(std::shared_ptr<LayerTweaker> tweaker) {
    layerTweaker_ = std::move(tweaker);
    // Needs an existing group; tileLayerGroup() calls this only after it has obtained one.
    layerGroup_->addLayerTweaker(layerTweaker_);
}

bool RenderLayer::fillColorRamp(const style::ColorRampValue& ramp, PremultipliedImage& image) {
    const style::expression::Expression* expression = ramp.getExpression();
    if (!expression) {
        return false;
    }
    const std::size_t length = image.bytes();
    std::uint8_t* data = image.data.get();
    style::expression::EvaluationContext context;
    for (std::size_t i = 0; i < length; i += 4) {
        // Four bytes make a pixel, and the parameter is the pixel's start over the whole length.
        // In an image of 1024 bytes, pixel 128 starts at byte 512 and is evaluated at 0.5; the
        // last one is evaluated at 1020 / 1024, so 1 itself is not reached.
        context.colorRampParameter = static_cast<double>(i) / static_cast<double>(length);
        const auto result = expression->evaluate(context);
        // A ramp that gives no colour there leaves the pixel transparent.
        Color color{0, 0, 0, 0};
        if (result) {
            if (const auto value = style::expression::valueAs<Color>(*result)) {
                color = *value;
            }
        }
        auto byte = [](float channel) {
            // Rounds down and clamps before the cast, as converting an out-of-range float to a
            // byte is undefined. A channel of 0.5 gives 127.5 and is stored as 127.
            return static_cast<std::uint8_t>(std::clamp(std::floor(channel * 255.0f), 0.0f, 255.0f));
        };
        data[i] = byte(color.r);
        data[i + 1] = byte(color.g);
        data[i + 2] = byte(color.b);
        data[i + 3] = byte(color.a);
    }
    return true;
}

} // namespace vlr
