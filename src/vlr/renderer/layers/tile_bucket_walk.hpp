#pragma once

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/tile/tile.hpp>

#include <cstdint>
#include <functional>

namespace vlr {

// One tile as the walk hands it to its layer.
template <class BucketT> struct TileBucket {
    const RenderTile& tile;
    // The tile's render data of the layer: its bucket and the layer properties it was made with.
    const LayerRenderData& data;
    BucketT& bucket;
    // The layer's binders in the bucket; null for a bucket type that has none (raster, hillshade).
    const PaintPropertyBinders* binders;

    const OverscaledTileID& id() const { return tile.tile.id; }
};

// What a layer makes of a drawable that its current tweaker owns, when the tile's bucket is the
// one it was built from.
enum class DrawableRefresh : std::uint8_t {
    // Up to date (again): the tile keeps its drawables.
    Kept,
    // Left as it is; unless another is kept, the tile is built anew.
    Stale,
    // The tile must be built anew, whatever the others say.
    Rebuild,
};

// What a layer's own step before a tile's drawables means for the walk.
enum class TilePreparation : std::uint8_t {
    // The tile goes on to be kept or built.
    Ready,
    // The tile is left as it is this frame.
    Skipped,
    // The walk ends here.
    Stopped,
};

// A layer's part of the walk over its tiles. Every tile drawn in the pass whose bucket has data,
// and holds the layer's binders when its type has binders, is either kept (some drawable of the
// current tweaker is kept) or built anew; any other tile loses its drawables of the pass. The
// hooks run inside the walk: they must not add or remove drawables of the group, except that
// `build` adds the tile's own.
template <class BucketT> struct TileWalk {
    // None drops the group's drawables of another pass, when asked, and visits no tile.
    RenderPass pass;
    // Names the layer type in the log line of a bucket without the layer's binders.
    const char* typeName;
    // A drawable of another pass is stale as well as one of a tile no longer drawn.
    bool dropOtherPasses = false;
    // The group draws the render tiles' clipping masks, for drawables clipped by the stencil.
    bool clipToTiles = false;
    // Whether the tile's bucket has anything to draw; its hasData when unset.
    std::function<bool(const BucketT&)> draws;
    // Runs for every tile to be drawn, once its bucket is recorded (the hillshade layer prepares
    // the tile's texture here); unset, every tile is ready.
    std::function<TilePreparation(const TileBucket<BucketT>&)> prepare;
    // Called for each drawable of the tile owned by the current tweaker; unset keeps them.
    std::function<DrawableRefresh(const TileBucket<BucketT>&, gfx::Drawable&)> refresh;
    // Makes the drawables of a tile that has none of the pass (see addTileDrawable).
    std::function<void(const TileBucket<BucketT>&)> build;
};

template <class BucketT>
void RenderLayer::walkTileBuckets(TileLayerGroup& group, const TileWalk<BucketT>& walk) {
    if (!beginTileWalk(group, walk.pass, walk.dropOtherPasses, walk.clipToTiles)) {
        return;
    }
    for (const RenderTile& tile : *renderTiles_) {
        const LayerRenderData* data = tileLayerData(tile, walk.pass);
        if (!data) {
            continue;
        }
        auto& bucket = static_cast<BucketT&>(*data->bucket);
        if (walk.draws ? !walk.draws(bucket) : !bucket.hasData()) {
            clearTileDrawables(walk.pass, tile.tile.id);
            continue;
        }
        const PaintPropertyBinders* binders = nullptr;
        if constexpr (requires { bucket.paintPropertyBinders; }) {
            binders = takeTileBucket(bucket, walk.pass, tile.tile.id, walk.typeName);
            if (!binders) {
                continue;
            }
        } else {
            recordTileBucket(bucket.identity, walk.pass, tile.tile.id);
        }
        const TileBucket<BucketT> current{tile, *data, bucket, binders};
        if (walk.prepare) {
            const TilePreparation preparation = walk.prepare(current);
            if (preparation == TilePreparation::Stopped) {
                return;
            }
            if (preparation == TilePreparation::Skipped) {
                continue;
            }
        }

        bool kept = false;
        bool stale = false;
        bool rebuild = false;
        group.visitDrawables(walk.pass, current.id(), [&](gfx::Drawable& drawable) {
            DrawableRefresh refresh = DrawableRefresh::Stale;
            if (drawable.getLayerTweaker() == layerTweaker_) {
                refresh = walk.refresh ? walk.refresh(current, drawable) : DrawableRefresh::Kept;
            }
            kept = kept || refresh == DrawableRefresh::Kept;
            stale = stale || refresh == DrawableRefresh::Stale;
            rebuild = rebuild || refresh == DrawableRefresh::Rebuild;
        });
        if (kept && !rebuild) {
            keepTileDrawablesOn(group, walk.pass, tile);
            continue;
        }
        if (stale || rebuild) {
            clearTileDrawables(walk.pass, current.id());
        }
        walk.build(current);
    }
}

} // namespace vlr
