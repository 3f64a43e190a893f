#pragma once

#include <vlr/renderer/sources/render_tileset_source.hpp>

namespace vlr {

// The render source of a vector source: tiles of 512 pixels, overscaled beyond the tile set's
// maximum zoom. Render thread.
class RenderVectorSource : public RenderTilesetSource {
public:
    RenderVectorSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool);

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
