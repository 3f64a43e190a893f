#pragma once

namespace vlr {

// The render side's view of a tile's data, made by the tile for its render tile.
class TileRenderData {
public:
    TileRenderData() = default;
    TileRenderData(const TileRenderData&) = delete;
    TileRenderData& operator=(const TileRenderData&) = delete;
    virtual ~TileRenderData() = default;
};

} // namespace vlr
