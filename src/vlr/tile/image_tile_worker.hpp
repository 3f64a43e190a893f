#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/util/tileset.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vlr {

class HillshadeBucket;
class RasterBucket;
template <class BucketT> class ImageTile;

// The longest side of a raster or raster-DEM tile image that is decoded.
inline constexpr std::uint32_t maxTileImageSide = 4096;

// What the worker needs besides the bytes to make a tile's bucket.
struct ImageTileDecoding {
    // The largest texture side the GPU takes; 0 when unknown.
    std::uint32_t maxTextureSize = 0;
    Tileset::DEMEncoding encoding = Tileset::DEMEncoding::Caskel;
};

// The image of a raster tile. An image whose header declares a side above 4096, or one larger than
// the GPU's textures, is refused before its pixels are decoded or allocated; throws the decoder's
// error for bytes that are no image.
std::shared_ptr<RasterBucket> makeRasterBucket(const std::string& data, const ImageTileDecoding& decoding);
// The elevation data of a raster-DEM tile, with the same limits; its bordered texture is two
// pixels wider. A non-square image is refused from its header with "raster-dem tiles must be
// square.".
std::shared_ptr<HillshadeBucket> makeHillshadeBucket(const std::string& data,
                                                     const ImageTileDecoding& decoding);

// Decodes the bytes of a raster or raster-DEM tile into its bucket on the background pool and
// answers the tile, failures included, with the request's correlation id. Keeps nothing between
// messages; an answer the tile no longer takes is dropped, and its bucket freed on the pool.
template <class BucketT> class ImageTileWorker {
public:
    explicit ImageTileWorker(ActorRef<ImageTile<BucketT>> tile)
        : tile_(std::move(tile)) {}

    // Without data the answer holds no bucket.
    void parse(std::shared_ptr<const std::string> data, std::uint64_t correlationID,
               ImageTileDecoding decoding);

private:
    ActorRef<ImageTile<BucketT>> tile_;
};

using RasterTileWorker = ImageTileWorker<RasterBucket>;
using RasterDEMTileWorker = ImageTileWorker<HillshadeBucket>;

} // namespace vlr
