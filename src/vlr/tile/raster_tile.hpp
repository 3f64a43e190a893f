#pragma once

#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/tile/image_tile.hpp>

#include <string>

namespace vlr {

// A tile of a raster source: its image in a raster bucket. Render thread.
class RasterTile final : public ImageTile<RasterBucket> {
public:
    // A tileset without URL templates gives a tile error and no request.
    RasterTile(const OverscaledTileID& id, std::string sourceID, const TileParameters& parameters,
               const Tileset& tileset, TileObserver* observer = nullptr);
    ~RasterTile() override;
};

} // namespace vlr
