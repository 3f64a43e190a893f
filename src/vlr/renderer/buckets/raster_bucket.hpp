#pragma once

#include <vlr/renderer/buckets/masked_tile_bucket.hpp>
#include <vlr/util/image.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class Texture2D;
} // namespace gfx

// One raster image, of a raster tile or of an image source, with the texture the render side
// makes from it on first use.
class RasterBucket final : public MaskedTileBucket {
public:
    explicit RasterBucket(PremultipliedImage&& image);
    // An image held elsewhere as well, as an image source holds its picture.
    explicit RasterBucket(std::shared_ptr<const PremultipliedImage> image);
    ~RasterBucket() override;

    void upload() override;
    bool hasData() const override;

    // Another picture: the texture made from the old one goes and the bucket uploads again.
    void setImage(std::shared_ptr<const PremultipliedImage> image);

    std::shared_ptr<const PremultipliedImage> image;
    // Filled by the render layer that first draws the bucket.
    std::shared_ptr<gfx::Texture2D> texture;
};

} // namespace vlr
