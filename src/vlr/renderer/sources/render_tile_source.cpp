/*
 * Turns the pyramid's rendered tiles into a fresh list of render tiles each frame and serves that
 * list to render items and layers. Prepare builds the list and drops the two derived views, which
 * are made again when first asked for. Lists already handed out stay valid because storage is
 * replaced, not edited. Feature state is kept here, applied to the tiles in prepare and passed
 * along with rendered-feature queries.
 */
#include <vlr/renderer/sources/render_tile_source.hpp>

#include <vlr/renderer/buckets/debug_bucket.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/tile_render_data.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace vlr {

namespace {

using TileRefs = std::vector<std::reference_wrapper<const RenderTile>>;

// Drawables keep a frame's tile list past the frame while the next prepare replaces the storage
// its references point into: each list owns the storage it was made from.
RenderTiles listOwningStorage(std::shared_ptr<const std::vector<RenderTile>> storage, TileRefs refs) {
    struct Owned {
        std::shared_ptr<const std::vector<RenderTile>> storage;
        TileRefs refs;
    };
    // Moving the storage pointer does not move the render tiles, so the references stay good.
    auto owned = std::make_shared<const Owned>(Owned{std::move(storage), std::move(refs)});
    // The result points at the inner list but shares ownership of the whole struct, so the render
    // tiles live as long as any holder of the list.
    return RenderTiles(owned, &owned->refs);
}

} // namespace

void TileSourceRenderItem::upload(gfx::UploadPass& pass) const {
    // A tile without render data has nothing to upload and is skipped.
    for (const RenderTile& tile : *renderTiles_) {
        if (tile.renderData) {
            tile.renderData->upload(pass);
        }
    }
}

RenderTileSource::RenderTileSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool)
    : RenderSource(std::move(impl))
    , tilePyramid(threadPool)
    , renderTiles(std::make_shared<const std::vector<RenderTile>>()) {
    // The pyramid keeps a plain pointer to this object, which works because render sources cannot
    // be copied and so stay where they were made.
    tilePyramid.setObserver(this);
}

RenderTileSource::~RenderTileSource() = default;

std::unique_ptr<RenderItem> RenderTileSource::createRenderItem() {
    // The item shares the current storage, so it has to be made after the frame's prepare; before
    // it, the item would carry the previous list.
    return std::make_unique<TileSourceRenderItem>(renderTiles, baseImpl->id);
}

void RenderTileSource::prepare(const SourcePrepareParameters& parameters) {
    bearing = static_cast<float>(parameters.transform.state.getBearing());
    // Both views refer to the old storage, and the sorted one also depends on the bearing just
    // read, so neither may outlive this point as the cached answer.
    tilesWithoutFading.reset();
    tilesSortedByRotatedY.reset();
    // Render tiles are made anew every frame; their debug text is kept while it still matches.
    // The text names the tile's overscaled id, so only a tile of the same id takes it over.
    std::unordered_map<UnwrappedTileID, std::pair<OverscaledTileID, std::shared_ptr<const DebugBucket>>>
        debugBuckets;
    // With debugging off the map stays empty, and the old text goes away with the old render
    // tiles.
    if (parameters.debugOptions != 0) {
        for (const RenderTile& tile : *renderTiles) {
            if (tile.debugBucket) {
                debugBuckets.emplace(tile.id, std::make_pair(tile.tile.id, tile.debugBucket));
            }
        }
    }
    auto tiles = std::make_shared<std::vector<RenderTile>>();
    tiles->reserve(tilePyramid.getRenderedTiles().size());
    for (const auto& [id, tile] : tilePyramid.getRenderedTiles()) {
        RenderTile& renderTile = tiles->emplace_back(id, tile.get());
        // The lookup goes by the unwrapped id, which can stay the same while the tile behind it
        // changes its overscaled zoom; the second test catches that. The text is handed over
        // before the render tile's own prepare runs.
        if (const auto found = debugBuckets.find(id);
            found != debugBuckets.end() && found->second.first == tile.get().id) {
            renderTile.debugBucket = found->second.second;
        }
        renderTile.prepare(parameters);
    }
    // Runs while the list can still be changed; once stored in the member it is const.
    featureState.coalesceChanges(*tiles);
    renderTiles = std::move(tiles);
}

RenderTiles RenderTileSource::getRenderTilesWithoutFading() const {
    if (!tilesWithoutFading) {
        TileRefs list;
        list.reserve(renderTiles->size());
        for (const auto& tile : *renderTiles) {
            // Tiles that are held only to fade out are left out of this view, though they remain
            // in the full list.
            if (!tile.tile.holdForFade()) {
                list.emplace_back(tile);
            }
        }
        tilesWithoutFading = listOwningStorage(renderTiles, std::move(list));
    }
    return tilesWithoutFading;
}

RenderTiles RenderTileSource::getRenderTilesSortedByRotatedY() const {
    if (!tilesSortedByRotatedY) {
        // Sorts references, so the render tiles themselves keep their places and their order in
        // the storage.
        TileRefs list(renderTiles->begin(), renderTiles->end());
        const float cosine = std::cos(bearing);
        const float sine = std::sin(bearing);
        std::sort(list.begin(), list.end(), [&](const RenderTile& a, const RenderTile& b) {
            const auto& ca = a.id.canonical;
            const auto& cb = b.id.canonical;
            // Deeper zooms come first, since columns and rows of different zooms cannot be
            // compared.
            if (ca.z != cb.z) {
                return ca.z > cb.z;
            }
            const auto ax = static_cast<float>(ca.x);
            const auto ay = static_cast<float>(ca.y);
            const auto bx = static_cast<float>(cb.x);
            const auto by = static_cast<float>(cb.y);
            // The tile's row after turning the map by the bearing, in radians. At bearing 0 this
            // is y, so rows go from north to south and ties by x. At a quarter turn the sine is 1
            // and the order follows x instead.
            const float rotatedAY = ax * sine + ay * cosine;
            const float rotatedBY = bx * sine + by * cosine;
            if (rotatedAY != rotatedBY) {
                return rotatedAY < rotatedBY;
            }
            // Breaks ties along the turned row. The wrap is not compared, so the same tile in two
            // world copies counts as equal and their order is left open.
            return ax * cosine - ay * sine < bx * cosine - by * sine;
        });
        tilesSortedByRotatedY = listOwningStorage(renderTiles, std::move(list));
    }
    return tilesSortedByRotatedY;
}

RenderSource::FeaturesByLayer
RenderTileSource::queryRenderedFeatures(const std::vector<ScreenCoordinate>& geometry,
                                        const TransformState& state,
                                        const std::unordered_map<std::string, const RenderLayer*>& layers,
                                        const FeatureQueryOptions& options, const mat4& projMatrix) const {
    return tilePyramid.queryRenderedFeatures(geometry, state, layers, options, projMatrix, featureState);
}

std::vector<Feature> RenderTileSource::querySourceFeatures(const SourceQueryOptions& options) const {
    return tilePyramid.querySourceFeatures(options);
}

void RenderTileSource::setFeatureState(const std::optional<std::string>& sourceLayer,
                                       const std::string& featureID, const FeatureState& state) {
    // The change is stored here first; prepare passes the collected changes on to the render
    // tiles.
    featureState.updateState(sourceLayer, featureID, state);
}

void RenderTileSource::getFeatureState(FeatureState& result, const std::optional<std::string>& sourceLayer,
                                       const std::string& featureID) const {
    featureState.getState(result, sourceLayer, featureID);
}

void RenderTileSource::removeFeatureState(const std::optional<std::string>& sourceLayer,
                                          const std::optional<std::string>& featureID,
                                          const std::optional<std::string>& stateKey) {
    featureState.removeState(sourceLayer, featureID, stateKey);
}

} // namespace vlr
