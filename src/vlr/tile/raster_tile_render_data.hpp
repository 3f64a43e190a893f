#pragma once

#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/tile/tile_render_data.hpp>

#include <memory>

namespace vlr {

// A raster or raster-DEM tile's bucket as the render layers see it: the one bucket of the tile,
// whatever the layer, uploaded by the bucket's own rule. Its render data carries no layer
// properties: every layer draws it with its own.
class RasterTileRenderData final : public TileRenderData {
public:
    explicit RasterTileRenderData(std::shared_ptr<Bucket> bucket);
    ~RasterTileRenderData() override;

    const LayerRenderData* getLayerRenderData(const style::LayerImpl&) const override {
        return data_.bucket ? &data_ : nullptr;
    }
    Bucket* getBucket(const style::LayerImpl&) const override { return data_.bucket.get(); }
    void upload(gfx::UploadPass& pass) override;

private:
    LayerRenderData data_;
};

} // namespace vlr
