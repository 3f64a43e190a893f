#include <vlr/tile/raster_dem_tile.hpp>

#include <cstdlib>

namespace vlr {

namespace {

std::uint8_t missingNeighbors(const CanonicalTileID& id) {
    std::uint8_t mask = 0;
    if (id.y == 0) {
        mask |= RasterDEMTile::NorthWest | RasterDEMTile::North | RasterDEMTile::NorthEast;
    }
    if (std::uint64_t(id.y) + 1 == (std::uint64_t(1) << id.z)) {
        mask |= RasterDEMTile::SouthWest | RasterDEMTile::South | RasterDEMTile::SouthEast;
    }
    return mask;
}

} // namespace

RasterDEMTile::RasterDEMTile(const OverscaledTileID& id_, std::string sourceID_,
                             const TileParameters& parameters, const Tileset& tileset,
                             TileObserver* observer_)
    : ImageTile(Kind::RasterDEM, id_, std::move(sourceID_), parameters, tileset, observer_)
    , backfilledNeighbors_(missingNeighbors(id_.canonical))
    , encoding_(tileset.encoding) {}

RasterDEMTile::~RasterDEMTile() = default;

void RasterDEMTile::copyBorderFromNeighbour(const RasterDEMTile& neighbour, std::uint8_t bit) {
    // In 64 bits, so that no pair of 32-bit coordinates wraps into a small offset.
    std::int64_t dx = std::int64_t(neighbour.id.canonical.x) - std::int64_t(id.canonical.x);
    const std::int64_t dy = std::int64_t(neighbour.id.canonical.y) - std::int64_t(id.canonical.y);
    if ((dx == 0 && dy == 0) || std::abs(dy) >= 2) {
        return;
    }
    if (std::abs(dx) >= 2) {
        const std::int64_t n = std::int64_t(1) << id.canonical.z;
        if (std::abs(dx + n) == 1) {
            dx += n;
        } else if (std::abs(dx - n) == 1) {
            dx -= n;
        } else {
            return;
        }
    }
    const auto& other = neighbour.getBucket();
    if (!bucket_ || !other || other->getDEMData().dim != bucket_->getDEMData().dim) {
        return;
    }
    bucket_->getDEMData().copyBorderFrom(other->getDEMData(), static_cast<std::int8_t>(dx),
                                         static_cast<std::int8_t>(dy));
    backfilledNeighbors_ |= bit;
    bucket_->renderTargetMade = false;
    bucket_->prepared = false;
}

} // namespace vlr
