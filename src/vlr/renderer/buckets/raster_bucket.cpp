/*
 * Keeps one image for drawing and tracks whether it counts as uploaded; upload() only sets that
 * flag, and the texture is made elsewhere.
 */
#include <vlr/renderer/buckets/raster_bucket.hpp>

#include <vlr/gfx/texture2d.hpp>

namespace vlr {

RasterBucket::RasterBucket(PremultipliedImage&& image_)
    : image(std::make_shared<const PremultipliedImage>(std::move(image_))) {}

RasterBucket::RasterBucket(std::shared_ptr<const PremultipliedImage> image_)
    : image(std::move(image_)) {}

RasterBucket::~RasterBucket() = default;

void RasterBucket::upload() {
    if (hasData()) {
        setUploaded(true);
    }
}

bool RasterBucket::hasData() const {
    return image && image->valid();
}

void RasterBucket::setImage(std::shared_ptr<const PremultipliedImage> image_) {
    image = std::move(image_);
    // Texture and flag both belong to the old picture, which would otherwise go on being drawn.
    texture.reset();
    setUploaded(false);
}

} // namespace vlr
