#pragma once

#include <vlr/renderer/sources/image_source_render_data.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/util/tile_id.hpp>

#include <memory>
#include <vector>

namespace vlr {

class RasterBucket;

// The render source of an image source: one picture between four corners, without a tile
// pyramid. Each update decides whether the picture is seen at all, picks the tile whose
// coordinates hold it (and that tile in the other world copies on screen) and lays one quad over
// it in a raster bucket; prepare turns the tiles into matrices for the frame. Render thread.
class RenderImageSource final : public RenderSource {
public:
    explicit RenderImageSource(Immutable<style::Source::Impl> impl);
    ~RenderImageSource() override;

    bool isLoaded() const override { return bucket_ != nullptr; }
    void update(Immutable<style::Source::Impl> impl, const std::vector<Immutable<EvaluatedLayer>>& layers,
                bool needsRendering, bool needsRelayout, const SourceUpdateParameters& parameters) override;
    // Hands over the frame's render data; none until the next prepare.
    std::unique_ptr<RenderItem> createRenderItem() override;
    void prepare(const SourcePrepareParameters& parameters) override;
    void updateFadingTiles() override {}
    bool hasFadingTiles() const override { return false; }
    const ImageSourceRenderData* getImageRenderData() const override { return renderData_.get(); }
    FeaturesByLayer queryRenderedFeatures(const std::vector<ScreenCoordinate>&, const TransformState&,
                                          const std::unordered_map<std::string, const RenderLayer*>&,
                                          const FeatureQueryOptions&, const mat4&) const override {
        return {};
    }
    std::vector<Feature> querySourceFeatures(const SourceQueryOptions&) const override { return {}; }
    void reduceMemoryUse() override {}
    void dumpDebugLogs() const override;

    const std::shared_ptr<RasterBucket>& getBucket() const { return bucket_; }
    const std::vector<UnwrappedTileID>& getTileIDs() const { return tileIds_; }

private:
    std::shared_ptr<RasterBucket> bucket_;
    std::unique_ptr<ImageSourceRenderData> renderData_;
    std::vector<UnwrappedTileID> tileIds_;
};

} // namespace vlr
