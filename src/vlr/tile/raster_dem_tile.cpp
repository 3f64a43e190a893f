#include <vlr/tile/raster_dem_tile.hpp>

#include <optional>
#include <utility>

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

// The neighbour's place (dx, dy) that a bit of the mask names.
std::optional<std::pair<std::int8_t, std::int8_t>> neighborOffset(std::uint8_t bit) {
    switch (bit) {
    case RasterDEMTile::West:
        return {{-1, 0}};
    case RasterDEMTile::East:
        return {{1, 0}};
    case RasterDEMTile::NorthWest:
        return {{-1, -1}};
    case RasterDEMTile::North:
        return {{0, -1}};
    case RasterDEMTile::NorthEast:
        return {{1, -1}};
    case RasterDEMTile::SouthWest:
        return {{-1, 1}};
    case RasterDEMTile::South:
        return {{0, 1}};
    case RasterDEMTile::SouthEast:
        return {{1, 1}};
    default:
        return std::nullopt;
    }
}

} // namespace

RasterDEMTile::RasterDEMTile(const OverscaledTileID& id_, std::string sourceID_,
                             const TileParameters& parameters, const Tileset& tileset,
                             TileObserver* observer_)
    : ImageTile(Kind::RasterDEM, id_, std::move(sourceID_), parameters, tileset, observer_)
    , backfilledNeighbors_(missingNeighbors(id_.canonical))
    , encoding_(tileset.encoding) {}

RasterDEMTile::~RasterDEMTile() = default;

void RasterDEMTile::bucketReplaced() {
    backfilledNeighbors_ = missingNeighbors(id.canonical);
}

void RasterDEMTile::copyBorderFromNeighbour(const RasterDEMTile& neighbour, std::uint8_t bit) {
    // The place comes from the bit, and the coordinates only have to agree with it: at zooms 0 and
    // 1 the west and east neighbours are one tile (or the tile itself), which its coordinates alone
    // cannot tell apart. Columns compare modulo the world's width, so that across the antimeridian
    // the tile at the other end is adjacent; in 64 bits, so that nothing wraps.
    const auto place = neighborOffset(bit);
    if (!place) {
        return;
    }
    const auto [dx, dy] = *place;
    const std::int64_t n = std::int64_t(1) << id.canonical.z;
    const std::int64_t columns = std::int64_t(neighbour.id.canonical.x) - std::int64_t(id.canonical.x) - dx;
    if (neighbour.id.canonical.z != id.canonical.z ||
        std::int64_t(neighbour.id.canonical.y) != std::int64_t(id.canonical.y) + dy || columns % n != 0) {
        return;
    }
    const auto& other = neighbour.getBucket();
    if (!bucket_ || !other || other->getDEMData().dim != bucket_->getDEMData().dim) {
        return;
    }
    bucket_->getDEMData().copyBorderFrom(other->getDEMData(), dx, dy);
    backfilledNeighbors_ |= bit;
    bucket_->renderTargetMade = false;
    bucket_->prepared = false;
}

} // namespace vlr
