#pragma once

#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/tile/image_tile.hpp>
#include <vlr/util/tileset.hpp>

#include <cstdint>
#include <string>

namespace vlr {

// A tile of a raster-DEM source: its elevation data in a hillshade bucket, whose border takes the
// facing edges of its eight neighbours as the render source copies them in. Render thread.
class RasterDEMTile final : public ImageTile<HillshadeBucket> {
public:
    // The bits of the backfilled-neighbours mask, by the neighbour's place.
    enum Neighbor : std::uint8_t {
        West = 1,
        East = 2,
        NorthWest = 4,
        North = 8,
        NorthEast = 16,
        SouthWest = 32,
        South = 64,
        SouthEast = 128,
        All = 255,
    };

    // A tileset without URL templates gives a tile error and no request.
    RasterDEMTile(const OverscaledTileID& id, std::string sourceID, const TileParameters& parameters,
                  const Tileset& tileset, TileObserver* observer = nullptr);
    ~RasterDEMTile() override;

    // Copies the facing edge of the neighbour at the bit's place into this tile's elevation border
    // and records the bit; across the antimeridian the tile at the world's other end is the
    // neighbour. Nothing happens for a tile that is not at that place, or without elevation data
    // of this size. The bucket is then prepared again.
    void copyBorderFromNeighbour(const RasterDEMTile& neighbour, std::uint8_t bit);

    // Which neighbours' edges are in the border. The world's top and bottom rows start with the
    // neighbours that do not exist; every new bucket starts again from there, since its border
    // holds none of its neighbours' edges.
    std::uint8_t getBackfilledNeighbors() const { return backfilledNeighbors_; }
    Tileset::DEMEncoding getEncoding() const { return encoding_; }

protected:
    void bucketReplaced() override;

private:
    std::uint8_t backfilledNeighbors_;
    const Tileset::DEMEncoding encoding_;
};

} // namespace vlr
