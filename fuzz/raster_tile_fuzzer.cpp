// Decodes arbitrary bytes as a raster tile and as a raster-DEM tile, as the tiles' worker does,
// and works the buckets they make: a tile mask from the bytes, the upload rule, and the
// elevation border copied from the tile itself in every direction. Decoding may throw a
// runtime error for bytes that are no image or one the tiles refuse (not square, too large);
// nothing else may happen: no crash, no read or write out of bounds, no allocation beyond what a
// refused header would have needed.

#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/tile/image_tile_worker.hpp>

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Up to eight parts of a tile, each from two bytes: a zoom below 16 and a place within it.
vlr::TileMask maskOf(const std::uint8_t* data, std::size_t size) {
    vlr::TileMask mask;
    for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) {
        const auto z = static_cast<std::uint8_t>(data[i] % 16);
        const std::uint32_t side = 1u << z;
        const std::uint32_t place = data[i + 1] * 2654435761u;
        mask.insert(vlr::CanonicalTileID(z, place % side, (place / side) % side));
    }
    return mask;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qInstallMessageHandler(dropMessage), true);
    (void)quiet;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A small texture limit now and then, so that the refusal of large images is reached too.
    vlr::ImageTileDecoding decoding;
    decoding.maxTextureSize = size % 3 == 0 ? 64 : 0;
    decoding.encoding =
        size % 2 == 0 ? vlr::Tileset::DEMEncoding::Caskel : vlr::Tileset::DEMEncoding::Terrarium;
    volatile std::size_t sink = 0;
    try {
        const auto raster = vlr::makeRasterBucket(bytes, decoding);
        raster->setMask(maskOf(data, size));
        raster->upload();
        sink = sink + raster->vertices->elements() + (raster->hasData() ? 1 : 0);
    } catch (const std::runtime_error&) {
    }
    try {
        const auto hillshade = vlr::makeHillshadeBucket(bytes, decoding);
        vlr::DEMData& dem = hillshade->getDEMData();
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                dem.copyBorderFrom(dem, static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy));
            }
        }
        hillshade->setMask(maskOf(data, size));
        hillshade->upload();
        sink = sink + dem.get(-1, -1) + dem.get(dem.dim, dem.dim) + static_cast<std::size_t>(dem.stride);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
