/*
 * Joins a loader to a geometry tile: necessity and update settings go down to the loader, and the
 * bytes it brings back are wrapped as vector tile data for the base class to parse.
 */
#include <vlr/tile/vector_tile.hpp>

#include <vlr/tile/tile_loader_impl.hpp>
#include <vlr/tile/vector_tile_data.hpp>

namespace vlr {

VectorTile::VectorTile(const OverscaledTileID& id_, std::string sourceID_, const TileParameters& parameters,
                       const Tileset& tileset, TileObserver* observer_)
    : GeometryTile(id_, std::move(sourceID_), parameters, observer_)
    , loader_(*this, id_, parameters, tileset) {}

VectorTile::~VectorTile() {
    // No answer may reach the tile once it is going.
    cancel();
}

void VectorTile::setNecessity(TileNecessity necessity) {
    loader_.setNecessity(necessity);
}

void VectorTile::setUpdateParameters(const TileUpdateParameters& parameters) {
    loader_.setUpdateParameters(parameters);
}

void VectorTile::setTriedOptional() {
    triedOptional = true;
    observer->onTileChanged(*this);
}

void VectorTile::setData(const std::shared_ptr<const std::string>& data) {
    if (isObsolete()) {
        return;
    }
    // Null is passed on as null, not as an empty data object, so the base can tell that there is
    // no data.
    GeometryTile::setData(data ? std::make_unique<VectorTileData>(data) : nullptr);
}

template class TileLoader<VectorTile>;

} // namespace vlr
