#pragma once

#include <vlr/tile/tile_render_data.hpp>

#include <memory>

namespace vlr {

// A raster or raster-DEM tile's bucket as the render layers see it: the one bucket of the tile,
// whatever the layer, uploaded by the bucket's own rule.
class RasterTileRenderData final : public TileRenderData {
public:
    explicit RasterTileRenderData(std::shared_ptr<Bucket> bucket);
    ~RasterTileRenderData() override;

    Bucket* getBucket(const style::LayerImpl&) const override { return bucket_.get(); }
    void upload(gfx::UploadPass& pass) override;

private:
    std::shared_ptr<Bucket> bucket_;
};

} // namespace vlr
