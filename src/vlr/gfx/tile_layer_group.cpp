/*
 * Stores a tile layer's drawables in two containers at once: the multimap owns them by pass and
 * tile, and the sorted set holds plain pointers to the same objects in draw order. Adding and
 * removing touch both, so that no pointer in the set outlives its drawable. Drawing walks only the
 * set, once for each batch of clipping masks made from the render tiles.
 */
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_tile.hpp>

#include <algorithm>
#include <unordered_map>

namespace vlr {

TileLayerGroup::TileLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity, std::string name)
    : LayerGroupBase(layerIndex, std::move(name)) {
    // The reserve below works out its bucket count from the load factor, so the factor is set
    // first. Up to initialCapacity drawables then go in without a rehash.
    tileDrawables_.max_load_factor(1.0f);
    tileDrawables_.reserve(initialCapacity);
}

TileLayerGroup::~TileLayerGroup() {
    clearDrawables();
}

void TileLayerGroup::addDrawable(RenderPass pass, const OverscaledTileID& tileID,
                                 gfx::UniqueDrawable drawable) {
    if (!drawable) {
        return;
    }
    drawable->initTweakers();
    // A std::set places an element once, on insertion, so whatever the ordering reads from a
    // drawable has to be settled by now and stay unchanged while it is in the set.
    sortedDrawables_.insert(drawable.get());
    // A plain insert puts a new drawable before the others of its key; hinting at the last of
    // them keeps the key's drawables in the order added.
    const TileKey key{pass, tileID};
    auto [first, last] = tileDrawables_.equal_range(key);
    if (first == last) {
        tileDrawables_.emplace(key, std::move(drawable));
        return;
    }
    auto lastOfKey = first;
    for (auto it = first; it != last; ++it) {
        lastOfKey = it;
    }
    tileDrawables_.emplace_hint(lastOfKey, key, std::move(drawable));
}

std::vector<gfx::UniqueDrawable> TileLayerGroup::removeDrawables(RenderPass pass,
                                                                 const OverscaledTileID& tileID) {
    std::vector<gfx::UniqueDrawable> removed;
    const auto [first, last] = tileDrawables_.equal_range(TileKey{pass, tileID});
    for (auto it = first; it != last; ++it) {
        // The raw pointer is read here because the move below leaves the map's entry null.
        sortedDrawables_.erase(it->second.get());
        removed.push_back(std::move(it->second));
    }
    tileDrawables_.erase(first, last);
    return removed;
}

std::size_t TileLayerGroup::removeDrawablesIf(
    const std::function<bool(RenderPass, const OverscaledTileID&, const gfx::Drawable&)>& remove) {
    std::size_t count = 0;
    for (auto it = tileDrawables_.begin(); it != tileDrawables_.end();) {
        if (remove(it->first.pass, it->first.tileID, *it->second)) {
            // The set lets go of the pointer before the map's erase destroys the drawable it
            // points to.
            sortedDrawables_.erase(it->second.get());
            it = tileDrawables_.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    return count;
}

void TileLayerGroup::drawInClippingBatches(PaintParameters& parameters,
                                           const std::function<void(gfx::Drawable&)>& draw) {
    const auto batches = PaintParameters::clippingMaskBatches(renderTiles_);
    if (batches.empty()) {
        return;
    }
    // Stays empty when there is a single batch, which sends every drawable to batch 0 without a
    // lookup.
    std::unordered_map<UnwrappedTileID, std::size_t> batchOf;
    if (batches.size() > 1) {
        for (std::size_t b = 0; b < batches.size(); ++b) {
            for (const RenderTile& tile : batches[b]) {
                batchOf.emplace(tile.id, b);
            }
        }
    }
    for (std::size_t b = 0; b < batches.size(); ++b) {
        parameters.renderTileClippingMasks(batches[b]);
        // The whole set is walked again for each batch, so draw order holds within a batch but not
        // across batches. With three batches, a stencilled drawable whose tile is in batches[2] is
        // passed over at b = 0 and b = 1 and drawn at b = 2, after that batch's masks.
        for (auto* drawable : sortedDrawables_) {
            if (!drawable->getEnabled() || !any(drawable->getRenderPass() & parameters.pass)) {
                continue;
            }
            std::size_t batch = 0;
            if (!batchOf.empty() && drawable->getEnableStencil() && drawable->getTileID()) {
                const auto it = batchOf.find(drawable->getTileID()->toUnwrapped());
                batch = it != batchOf.end() ? it->second : 0;
            }
            if (batch == b) {
                draw(*drawable);
            }
        }
    }
}

std::size_t TileLayerGroup::clearDrawables() {
    const auto count = tileDrawables_.size();
    // The sorted set points into the map's drawables: empty it first.
    sortedDrawables_.clear();
    tileDrawables_.clear();
    return count;
}

} // namespace vlr
