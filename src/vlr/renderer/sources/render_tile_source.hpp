/*
 * Holds what tiled sources have in common: a tile pyramid that chooses and keeps the tiles, the
 * frame's render tiles, and the feature states. A subclass feeds the pyramid in its update, after
 * which the frame works on the render tiles. TileSourceRenderItem carries a handle to such tiles
 * and a name, for upload and debug drawing. Many of the other calls pass straight to the pyramid,
 * so their rules are those of TilePyramid.
 */
#pragma once

#include <vlr/renderer/source_feature_state.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/renderer/sources/tile_pyramid.hpp>

#include <memory>
#include <string>
#include <vector>

namespace vlr {

// The render item of a tiled source: uploads its tiles' render data.
class TileSourceRenderItem final : public RenderItem {
public:
    TileSourceRenderItem(RenderSource::RenderTileStorage tiles, std::string name)
        : renderTiles_(std::move(tiles))
        , name_(std::move(name)) {}

    void upload(gfx::UploadPass& pass) const override;
    // Nothing is drawn through this item, as it takes part in no render pass; its work is the
    // upload and the debug drawables.
    void render(PaintParameters&) const override {}
    bool hasRenderPass(RenderPass) const override { return false; }
    const std::string& getName() const override { return name_; }
    // Tile borders and the tiles' debug text, in the three debug layer groups, for the debug
    // options of the frame; drawables of tiles no longer rendered go.
    void updateDebugDrawables(std::map<std::int32_t, std::shared_ptr<LayerGroupBase>>& groups,
                              PaintParameters& parameters) const override;

private:
    RenderSource::RenderTileStorage renderTiles_;
    // Tells this source's debug drawables from those of others in the shared layer groups, so
    // sources drawn together need different names.
    std::string name_;
};

// The base of every tiled render source: the tile pyramid, the frame's render tiles and the
// sources's feature states. Render thread.
class RenderTileSource : public RenderSource {
public:
    ~RenderTileSource() override;

    // True also when the pyramid holds no tile, since there is then none that is incomplete.
    bool isLoaded() const override { return tilePyramid.isLoaded(); }
    std::unique_ptr<RenderItem> createRenderItem() override;
    void prepare(const SourcePrepareParameters& parameters) override;
    void updateFadingTiles() override { tilePyramid.updateFadingTiles(); }
    bool hasFadingTiles() const override { return tilePyramid.hasFadingTiles(); }
    RenderTiles getRenderTilesWithoutFading() const override;
    RenderTiles getRenderTilesSortedByRotatedY() const override;
    // Null when no tile is rendered under exactly this id; a parent that covers the place is not
    // looked up.
    Tile* getRenderedTile(const UnwrappedTileID& id) const override {
        return tilePyramid.getRenderedTile(id);
    }
    RenderTileStorage getRenderTiles() const override { return renderTiles; }
    FeaturesByLayer queryRenderedFeatures(const std::vector<ScreenCoordinate>& geometry,
                                          const TransformState& state,
                                          const std::unordered_map<std::string, const RenderLayer*>& layers,
                                          const FeatureQueryOptions& options,
                                          const mat4& projMatrix) const override;
    std::vector<Feature> querySourceFeatures(const SourceQueryOptions& options) const override;
    void setFeatureState(const std::optional<std::string>& sourceLayer, const std::string& featureID,
                         const FeatureState& state) override;
    void getFeatureState(FeatureState& result, const std::optional<std::string>& sourceLayer,
                         const std::string& featureID) const override;
    void removeFeatureState(const std::optional<std::string>& sourceLayer,
                            const std::optional<std::string>& featureID,
                            const std::optional<std::string>& stateKey) override;
    // Takes effect in the pyramid's next update with rendering, where a disabled cache gets size
    // 0.
    void setCacheEnabled(bool enabled_) override { tilePyramid.setCacheEnabled(enabled_); }
    void reduceMemoryUse() override { tilePyramid.clearCache(); }
    void dumpDebugLogs() const override { tilePyramid.dumpDebugLogs(); }

    const TilePyramid& getTilePyramid() const { return tilePyramid; }

protected:
    RenderTileSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool);

    TilePyramid tilePyramid;
    // Declared after the pyramid, so these are destroyed before the tiles they refer to.
    RenderTileStorage renderTiles;
    // Mutable, so that const getters may change the two lists.
    mutable RenderTiles tilesWithoutFading;
    mutable RenderTiles tilesSortedByRotatedY;
    float bearing = 0;
    SourceFeatureState featureState;
};

} // namespace vlr
