/*
 * Holds a raster tile's one bucket without layer properties and, when there is one, passes uploads
 * on to it.
 */
#include <vlr/tile/raster_tile_render_data.hpp>

#include <vlr/renderer/buckets/bucket.hpp>

namespace vlr {

RasterTileRenderData::RasterTileRenderData(std::shared_ptr<Bucket> bucket)
    : data_{std::move(bucket), nullptr} {}

RasterTileRenderData::~RasterTileRenderData() = default;

void RasterTileRenderData::upload(gfx::UploadPass&) {
    if (data_.bucket) {
        data_.bucket->upload();
    }
}

} // namespace vlr
