#pragma once

#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/render_tiles.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstddef>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

namespace vlr {

// A layer group whose drawables are kept per render pass and tile, so that a layer can replace
// one tile's drawables when its bucket changes; drawn in one order across all tiles.
class TileLayerGroup : public LayerGroupBase {
public:
    struct TileKey {
        RenderPass pass;
        OverscaledTileID tileID;
        friend bool operator==(const TileKey&, const TileKey&) = default;
    };
    struct TileKeyHash {
        std::size_t operator()(const TileKey& key) const noexcept {
            return static_cast<std::size_t>(key.pass) ^ (std::hash<OverscaledTileID>()(key.tileID) << 1);
        }
    };

    TileLayerGroup(std::int32_t layerIndex, std::size_t initialCapacity, std::string name);
    ~TileLayerGroup() override;

    // Lets the drawable's tweakers initialise it and stores it after any under the same key; an
    // empty drawable is ignored.
    void addDrawable(RenderPass, const OverscaledTileID&, gfx::UniqueDrawable);
    // Takes out every drawable under the key, in the order stored.
    std::vector<gfx::UniqueDrawable> removeDrawables(RenderPass, const OverscaledTileID&);
    // Takes out every drawable the predicate holds for (given pass, tile id and drawable); answers
    // how many went.
    std::size_t removeDrawablesIf(
        const std::function<bool(RenderPass, const OverscaledTileID&, const gfx::Drawable&)>& remove);
    std::size_t getDrawableCount() const override { return tileDrawables_.size(); }
    std::size_t clearDrawables() override;

    // In draw order.
    template <class Fn> void visitDrawables(Fn&& fn) const {
        for (const auto* drawable : sortedDrawables_) {
            fn(*drawable);
        }
    }
    // The drawables under one key, in the order stored; answers how many there were.
    template <class Fn> std::size_t visitDrawables(RenderPass pass, const OverscaledTileID& tileID, Fn&& fn) {
        std::size_t count = 0;
        const auto [first, last] = tileDrawables_.equal_range(TileKey{pass, tileID});
        for (auto it = first; it != last; ++it, ++count) {
            fn(*it->second);
        }
        return count;
    }
    // Every tile's drawables, for a layer dropping the tiles that left.
    template <class Fn> void visitTileDrawables(Fn&& fn) const {
        for (const auto& [key, drawable] : tileDrawables_) {
            fn(key.pass, key.tileID, *drawable);
        }
    }

    // Draws the masks of the group's tiles and, after each batch's masks, the enabled drawables
    // of the current pass clipped to that batch's tiles; the others come with the first batch.
    // Stencil ids are 8-bit, so more tiles than one batch holds cannot be masked at once;
    // clipping keeps the tiles apart, so the batches give the image one pass would.
    void drawInClippingBatches(PaintParameters&, const std::function<void(gfx::Drawable&)>& draw);

    // The layer's current tiles, whose clipping masks stencil-clipped drawables draw within.
    const RenderTiles& getRenderTiles() const { return renderTiles_; }
    void setRenderTiles(RenderTiles tiles) { renderTiles_ = std::move(tiles); }

protected:
    std::unordered_multimap<TileKey, gfx::UniqueDrawable, TileKeyHash> tileDrawables_;
    std::set<gfx::Drawable*, DrawableLess> sortedDrawables_;
    RenderTiles renderTiles_;
};

} // namespace vlr
