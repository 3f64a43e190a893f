#include <vlr/renderer/sources/render_tileset_source.hpp>

#include <utility>

namespace vlr {

void RenderTilesetSource::update(Immutable<style::Source::Impl> impl,
                                 const std::vector<Immutable<EvaluatedLayer>>& layers, bool needsRendering,
                                 bool needsRelayout, const SourceUpdateParameters& parameters) {
    baseImpl = std::move(impl);
    enabled = needsRendering;

    const std::optional<Tileset>* tileset = getTileset();
    const bool present = tileset && *tileset;
    if (present || parameters.mode != MapMode::Continuous) {
        bool changed = true;
        if (present && cachedTileset) {
            if (**tileset == *cachedTileset) {
                changed = false;
            } else {
                *cachedTileset = **tileset;
            }
        } else if (present) {
            cachedTileset = **tileset;
        } else if (cachedTileset) {
            cachedTileset.reset();
        } else {
            return;
        }
        if (changed) {
            tilePyramid.clearAll();
            onTilesetChanged();
        }
    }
    // Without a tile set in continuous mode the source goes on with the one it had.

    if (cachedTileset) {
        updateInternal(*cachedTileset, layers, needsRendering, needsRelayout, parameters);
    }
}

std::uint8_t RenderTilesetSource::getMaxZoom() const {
    return cachedTileset ? cachedTileset->zoomRange.second : 15;
}

} // namespace vlr
