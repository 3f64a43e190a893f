#pragma once

#include <vlr/renderer/sources/render_tileset_source.hpp>

namespace vlr {

// The render source of a raster source: tiles of the source's tile size, never overscaled, each
// masked by its rendered children. Rendered-feature and source-feature queries find nothing.
// Render thread.
class RenderRasterSource : public RenderTilesetSource {
public:
    RenderRasterSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool);

    FeaturesByLayer queryRenderedFeatures(const std::vector<ScreenCoordinate>&, const TransformState&,
                                          const std::unordered_map<std::string, const RenderLayer*>&,
                                          const FeatureQueryOptions&, const mat4&) const override {
        return {};
    }
    std::vector<Feature> querySourceFeatures(const SourceQueryOptions&) const override { return {}; }

protected:
    void updateInternal(const Tileset& tileset, const std::vector<Immutable<EvaluatedLayer>>& layers,
                        bool needsRendering, bool needsRelayout,
                        const SourceUpdateParameters& parameters) override;

    // The tile of one id; null when it cannot be made.
    virtual std::unique_ptr<Tile> createTile(const OverscaledTileID& id,
                                             const SourceUpdateParameters& parameters, const Tileset& tileset,
                                             TileObserver* observer);
};

} // namespace vlr
