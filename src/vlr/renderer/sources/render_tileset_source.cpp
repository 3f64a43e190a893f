/*
 * Keeps a copy of the last known tile set and compares it with the source's own on each update. A
 * difference empties the pyramid before updateInternal feeds it again, so tiles of two sets never
 * mix. An update that ends with no tile set, or with one that names no tiles, stops before
 * updateInternal.
 */
#include <vlr/renderer/sources/render_tileset_source.hpp>

#include <vlr/style/sources/tile_source.hpp>

#include <exception>
#include <stdexcept>
#include <utility>

namespace vlr {

void RenderTilesetSource::update(Immutable<style::Source::Impl> impl,
                                 const std::vector<Immutable<EvaluatedLayer>>& layers, bool needsRendering,
                                 bool needsRelayout, const SourceUpdateParameters& parameters) {
    // Must come first, as getTileset reads from baseImpl.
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
            // Reached only outside continuous mode: the tile set has gone, so it is forgotten and
            // its tiles are cleared below.
            cachedTileset.reset();
        } else {
            return;
        }
        if (changed) {
            tilePyramid.clearAll();
            // The next tile set may lack its templates too, and that is worth a report of its own.
            reportedMissingTemplate_ = false;
        }
    }
    // Without a tile set in continuous mode the source goes on with the one it had.

    if (!cachedTileset) {
        return;
    }
    // A tile could not even name its URL: report it once, and make no tile from it.
    if (cachedTileset->tiles.empty()) {
        if (!reportedMissingTemplate_) {
            reportedMissingTemplate_ = true;
            observer->onTileError(
                *this, OverscaledTileID(0, 0, 0),
                std::make_exception_ptr(std::runtime_error("Tileset has no tile URL template")));
        }
        return;
    }
    updateInternal(*cachedTileset, layers, needsRendering, needsRelayout, parameters);
}

const std::optional<Tileset>* RenderTilesetSource::getTileset() const {
    // The returned pointer leads into baseImpl, so it is good only while that implementation is
    // held.
    const auto* impl = dynamic_cast<const style::TileSource::Impl*>(baseImpl.get());
    return impl ? &impl->tileset : nullptr;
}

std::uint8_t RenderTilesetSource::getMaxZoom() const {
    return cachedTileset ? cachedTileset->zoomRange.second : 15;
}

} // namespace vlr
