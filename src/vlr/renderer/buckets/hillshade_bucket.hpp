#pragma once

#include <vlr/geometry/dem_data.hpp>
#include <vlr/renderer/buckets/masked_tile_bucket.hpp>
#include <vlr/util/image.hpp>
#include <vlr/util/tileset.hpp>

#include <memory>

namespace vlr {

class RenderTarget;

// The elevation data of one raster-DEM tile and the render target its slopes are prepared in.
// The raster-DEM tile clears both preparation flags whenever it copies a neighbour's edge into the
// data, which makes the hillshade layer prepare the tile again.
class HillshadeBucket final : public MaskedTileBucket {
public:
    // Throws what the elevation data throws for an image that is not square.
    HillshadeBucket(const PremultipliedImage& image, Tileset::DEMEncoding encoding);
    explicit HillshadeBucket(DEMData&& demData);
    ~HillshadeBucket() override;

    void upload() override;
    bool hasData() const override;

    DEMData& getDEMData() { return demData_; }
    const DEMData& getDEMData() const { return demData_; }

    // Set by the hillshade layer; the texture it samples is the target's.
    std::shared_ptr<RenderTarget> renderTarget;
    // A render target holds this data.
    bool renderTargetMade = false;
    // The prepare pass has been set up for this data.
    bool prepared = false;

private:
    DEMData demData_;
};

} // namespace vlr
