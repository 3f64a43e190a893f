#pragma once

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/tile_layer_group.hpp>

namespace vlr {

// Every drawable of a group, for a tweaker to write their blocks: a tile layer group's by tile,
// a plain group's in draw order.
template <class Fn> void visitLayerGroupDrawables(LayerGroupBase& group, Fn&& fn) {
    if (auto* tileGroup = dynamic_cast<TileLayerGroup*>(&group)) {
        tileGroup->visitTileDrawables(
            [&](RenderPass, const OverscaledTileID&, gfx::Drawable& drawable) { fn(drawable); });
    } else if (auto* plainGroup = dynamic_cast<LayerGroup*>(&group)) {
        plainGroup->visitDrawables([&](gfx::Drawable& drawable) { fn(drawable); });
    }
}

} // namespace vlr
