#include <vlr/tile/raster_tile_render_data.hpp>

#include <vlr/renderer/buckets/bucket.hpp>

namespace vlr {

RasterTileRenderData::RasterTileRenderData(std::shared_ptr<Bucket> bucket)
    : bucket_(std::move(bucket)) {}

RasterTileRenderData::~RasterTileRenderData() = default;

void RasterTileRenderData::upload(gfx::UploadPass&) {
    if (bucket_) {
        bucket_->upload();
    }
}

} // namespace vlr
