/*
 * Fills the borders of elevation tiles from the tiles around them. When a tile becomes renderable,
 * its eight neighbours are looked up in the pyramid and each pair copies edges both ways, with a
 * bit per side recording what is already filled. The base class is told afterwards.
 */
#include <vlr/renderer/sources/render_raster_dem_source.hpp>

#include <vlr/tile/raster_dem_tile.hpp>

#include <array>

namespace vlr {

namespace {

// One side or corner of a tile: its bit, the bit under which the neighbour there sees this tile,
// and the step to it in tile columns and rows. Rows grow southwards, so north is -1.
struct NeighborPlace {
    std::uint8_t bit;
    std::uint8_t opposite;
    int dx;
    int dy;
};

constexpr std::array<NeighborPlace, 8> neighborPlaces{{
    {RasterDEMTile::West, RasterDEMTile::East, -1, 0},
    {RasterDEMTile::East, RasterDEMTile::West, 1, 0},
    {RasterDEMTile::NorthWest, RasterDEMTile::SouthEast, -1, -1},
    {RasterDEMTile::North, RasterDEMTile::South, 0, -1},
    {RasterDEMTile::NorthEast, RasterDEMTile::SouthWest, 1, -1},
    {RasterDEMTile::SouthWest, RasterDEMTile::NorthEast, -1, 1},
    {RasterDEMTile::South, RasterDEMTile::North, 0, 1},
    {RasterDEMTile::SouthEast, RasterDEMTile::NorthWest, 1, 1},
}};

} // namespace

void RenderRasterDEMSource::onTileChanged(Tile& changed) {
    if (changed.kind == Tile::Kind::RasterDEM && changed.isRenderable()) {
        auto& tile = static_cast<RasterDEMTile&>(changed);
        const CanonicalTileID& canonical = tile.id.canonical;
        // Signed 64-bit values let the column or row step below zero, where the unsigned tile
        // coordinates would wrap round.
        const std::int64_t n = std::int64_t(1) << canonical.z;
        const std::int64_t x = canonical.x;
        const std::int64_t y = canonical.y;
        for (const NeighborPlace& place : neighborPlaces) {
            if ((tile.getBackfilledNeighbors() & place.bit) != 0) {
                continue;
            }
            const std::int64_t ny = y + place.dy;
            // Rows end at the top and bottom of the map; only columns carry on into another world
            // copy.
            if (ny < 0 || ny >= n) {
                continue;
            }
            // Across the antimeridian the neighbour is the other end's tile of the next world copy.
            std::int64_t nx = x + place.dx;
            auto wrap = static_cast<std::int16_t>(tile.id.wrap);
            // At zoom 2 there are 4 columns, so west of column 0 is column 3 with the wrap one
            // lower. At zoom 0 the neighbour is the same tile in the next copy.
            if (nx < 0) {
                nx += n;
                --wrap;
            } else if (nx >= n) {
                nx -= n;
                ++wrap;
            }
            const OverscaledTileID id(tile.id.overscaledZ, wrap, canonical.z, static_cast<std::uint32_t>(nx),
                                      static_cast<std::uint32_t>(ny));
            Tile* found = tilePyramid.getTile(id);
            // The kind has to be checked before the static cast. A neighbour that is not
            // renderable yet is passed over; its own change later makes both copies for the pair.
            if (!found || found->kind != Tile::Kind::RasterDEM || !found->isRenderable()) {
                continue;
            }
            auto& neighbour = static_cast<RasterDEMTile&>(*found);
            tile.copyBorderFromNeighbour(neighbour, place.bit);
            // Also when the neighbour holds this tile's edge already: the tile lacks the bit
            // because its data is new, and the edge the neighbour holds is of the old data.
            neighbour.copyBorderFromNeighbour(tile, place.opposite);
        }
    }
    // Comes last so that the edges are in place before the change is reported, and runs for tiles
    // that skipped the exchange too.
    RenderRasterSource::onTileChanged(changed);
}

std::unique_ptr<Tile> RenderRasterDEMSource::createTile(const OverscaledTileID& id,
                                                        const SourceUpdateParameters& parameters,
                                                        const Tileset& tileset, TileObserver* tileObserver) {
    return std::make_unique<RasterDEMTile>(id, baseImpl->id, parameters, tileset, tileObserver);
}

} // namespace vlr
