#pragma once

#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <memory>

namespace vlr {

class Tile;
class TileRenderData;

// One tile of a render source as drawn in one frame. Render thread; rebuilt by its source
// every frame, the tile itself owned by the source's pyramid.
class RenderTile {
public:
    RenderTile(UnwrappedTileID id_, Tile& tile_);
    RenderTile(const RenderTile&) = delete;
    RenderTile& operator=(const RenderTile&) = delete;
    ~RenderTile();

    const UnwrappedTileID id;
    mat4 matrix{};
    mat4 nearClippedMatrix{};
    Tile& tile;
    std::unique_ptr<TileRenderData> renderData;
    bool needsRendering = false;
};

} // namespace vlr
