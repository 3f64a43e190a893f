/*
 * Turns the bytes of a raster or elevation tile into its bucket and reports to the tile. parse()
 * picks the maker by bucket type; each maker checks the size through a callback given to the
 * platform decoder, then again once the size to be decoded is certain. Whatever is thrown on the
 * way, by a check or by the decoder, ends up in parse(), which sends the tile either a bucket or
 * the error.
 */
#include <vlr/tile/image_tile_worker.hpp>

#include <vlr/platform/image.hpp>
#include <vlr/renderer/buckets/hillshade_bucket.hpp>
#include <vlr/renderer/buckets/raster_bucket.hpp>
#include <vlr/tile/image_tile.hpp>
#include <vlr/util/string.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

namespace vlr {

namespace {

std::string sizeText(const Size& size) {
    return util::toString(size.width) + "x" + util::toString(size.height);
}

// Sizes compare in 64 bits, so a border added to the largest side cannot wrap.
void checkSize(const Size& size, std::uint64_t border, bool square, const ImageTileDecoding& decoding) {
    // Comes first because the elevation grid is built from a single side length.
    if (square && size.width != size.height) {
        throw std::runtime_error("raster-dem tiles must be square.");
    }
    const std::uint64_t side = std::max(size.width, size.height);
    if (side > maxTileImageSide) {
        throw std::runtime_error("Tile image of " + sizeText(size) + " pixels exceeds " +
                                 util::toString(maxTileImageSide) + " pixels a side");
    }
    // With a limit of 4096, a 4096-pixel raster image passes with border 0, but an elevation image
    // of that size needs 4098 and is refused. A limit of 0 skips the test.
    if (decoding.maxTextureSize > 0 && side + border > decoding.maxTextureSize) {
        throw std::runtime_error("Tile image of " + sizeText(size) + " pixels needs a texture of " +
                                 util::toString(side + border) + " pixels a side; the GPU takes at most " +
                                 util::toString(decoding.maxTextureSize));
    }
}

// The header's size is checked before decoding; the decoded size again, for readers that cannot
// tell it beforehand.
PremultipliedImage decode(const std::string& data, std::uint64_t border, bool square,
                          const ImageTileDecoding& decoding) {
    PremultipliedImage image = platform::decodeImage(
        data, [&](const Size& declared) { checkSize(declared, border, square, decoding); });
    checkSize(image.size, border, square, decoding);
    return image;
}

} // namespace

std::shared_ptr<RasterBucket> makeRasterBucket(const std::string& data, const ImageTileDecoding& decoding) {
    return std::make_shared<RasterBucket>(decode(data, 0, false, decoding));
}

std::shared_ptr<HillshadeBucket> makeHillshadeBucket(const std::string& data,
                                                     const ImageTileDecoding& decoding) {
    // Decoded straight into the inside of the bordered grid.
    std::optional<DEMData> dem;
    const auto check = [&](const Size& size) { checkSize(size, 2, true, decoding); };
    platform::decodeImageInto(data, check, [&](const Size& size) {
        // Repeated ahead of the allocation, for a decoder that could not announce the size
        // earlier.
        check(size);
        dem.emplace(static_cast<std::int32_t>(size.height), decoding.encoding);
        // The decoder writes through this pointer into dem, with the row step in bytes: a stride
        // of 258 pixels makes 1032. The step spans the border too, so each row lands inside it.
        return platform::ImageRows{dem->interior(), std::size_t(dem->stride) * 4};
    });
    // Has to follow the decode, since the border is filled once the inside holds its pixels.
    dem->fillBorder();
    return std::make_shared<HillshadeBucket>(std::move(*dem));
}

template <class BucketT>
void ImageTileWorker<BucketT>::parse(std::shared_ptr<const std::string> data, std::uint64_t correlationID,
                                     ImageTileDecoding decoding) {
    std::shared_ptr<BucketT> bucket;
    try {
        // Missing data is no error: the bucket stays null and goes out through onParsed().
        if (data) {
            if constexpr (std::is_same_v<BucketT, RasterBucket>) {
                bucket = makeRasterBucket(*data, decoding);
            } else {
                bucket = makeHillshadeBucket(*data, decoding);
            }
        }
    } catch (...) {
        // The exception pointer keeps the error alive beyond this handler until the tile takes it.
        // Returning here keeps the answer to one per request.
        tile_.invoke(&ImageTile<BucketT>::onError, std::current_exception(), correlationID);
        return;
    }
    tile_.invoke(&ImageTile<BucketT>::onParsed, std::move(bucket), correlationID);
}

template class ImageTileWorker<RasterBucket>;
template class ImageTileWorker<HillshadeBucket>;

} // namespace vlr
