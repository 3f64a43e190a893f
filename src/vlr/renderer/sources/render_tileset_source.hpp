#pragma once

#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/util/tileset.hpp>

#include <optional>

namespace vlr {

// A tiled source described by a tile set (inline or from TileJSON): the pyramid is fed only once
// the tile set is known, and starts over whenever it changes. Render thread.
class RenderTilesetSource : public RenderTileSource {
public:
    void update(Immutable<style::Source::Impl> impl, const std::vector<Immutable<EvaluatedLayer>>& layers,
                bool needsRendering, bool needsRelayout, const SourceUpdateParameters& parameters) final;
    std::uint8_t getMaxZoom() const override;

    const std::optional<Tileset>& getCachedTileset() const { return cachedTileset; }

protected:
    using RenderTileSource::RenderTileSource;

    // Called once the tile set is settled and names its tiles.
    virtual void updateInternal(const Tileset& tileset, const std::vector<Immutable<EvaluatedLayer>>& layers,
                                bool needsRendering, bool needsRelayout,
                                const SourceUpdateParameters& parameters) = 0;
    // The tile set of the source's implementation; null when it holds none.
    virtual const std::optional<Tileset>* getTileset() const;
    std::optional<Tileset> cachedTileset;

private:
    bool reportedMissingTemplate_ = false;
};

} // namespace vlr
