/*
 * Owns a tile's elevation data and marks the bucket uploaded only when that data has a valid
 * image; otherwise upload leaves the flag as it was.
 */
#include <vlr/renderer/buckets/hillshade_bucket.hpp>

#include <vlr/gfx/render_target.hpp>

namespace vlr {

HillshadeBucket::HillshadeBucket(const PremultipliedImage& image, Tileset::DEMEncoding encoding)
    : demData_(image, encoding) {}

HillshadeBucket::HillshadeBucket(DEMData&& demData)
    : demData_(std::move(demData)) {}

HillshadeBucket::~HillshadeBucket() = default;

void HillshadeBucket::upload() {
    if (hasData()) {
        setUploaded(true);
    }
}

bool HillshadeBucket::hasData() const {
    return demData_.image && demData_.image->valid();
}

} // namespace vlr
