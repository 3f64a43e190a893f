#pragma once

#include <vlr/style/image.hpp>
#include <vlr/tile/tile_render_data.hpp>
#include <vlr/util/immutable.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace vlr {

struct LayoutResult;

// A geometry tile's layout result as the render layers see it, with the images that changed in
// the image manager since the result placed them in the atlas.
class GeometryTileRenderData final : public TileRenderData {
public:
    struct ImagePatch {
        Immutable<style::Image::Impl> image;
        // The image's rectangle in the atlas, padding included.
        std::uint16_t x, y, w, h;
        // Patterns repeat their edges in their padding.
        bool pattern;
    };

    GeometryTileRenderData(std::shared_ptr<LayoutResult> layoutResult,
                           std::shared_ptr<AtlasTextures> atlasTextures);

    std::optional<ImagePosition> getPattern(const std::string& id) const override;
    const LayerRenderData* getLayerRenderData(const style::LayerImpl& impl) const override;
    Bucket* getBucket(const style::LayerImpl& impl) const override;
    void upload(gfx::UploadPass& pass) override;
    void prepare(const ImageManager& imageManager) override;

    const std::vector<ImagePatch>& getImagePatches() const { return imagePatches_; }

private:
    std::shared_ptr<LayoutResult> layoutResult_;
    std::vector<ImagePatch> imagePatches_;
};

} // namespace vlr
