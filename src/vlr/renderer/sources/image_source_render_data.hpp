#pragma once

#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/util/mat4.hpp>

#include <memory>
#include <string>
#include <vector>

namespace vlr {

class RasterBucket;

// What an image source hands the raster layers for one frame: its bucket and one tile matrix
// per world copy of the tile that holds the image. Render thread; owned by the frame's render
// tree once the source made it its render item.
class ImageSourceRenderData final : public RenderItem {
public:
    ImageSourceRenderData(std::shared_ptr<RasterBucket> bucket_, std::vector<mat4> matrices_,
                          std::string sourceID);
    ~ImageSourceRenderData() override;

    void upload(gfx::UploadPass&) const override;
    void render(PaintParameters&) const override {}
    bool hasRenderPass(RenderPass) const override { return false; }
    const std::string& getName() const override { return sourceID_; }

    // May be empty.
    const std::shared_ptr<RasterBucket> bucket;
    const std::vector<mat4> matrices;

private:
    std::string sourceID_;
};

} // namespace vlr
