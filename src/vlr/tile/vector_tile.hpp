#pragma once

#include <vlr/tile/geometry_tile.hpp>
#include <vlr/tile/tile_loader.hpp>

#include <memory>
#include <string>

namespace vlr {

class Tileset;

// The geometry tile of a vector tile source, fed by its loader from one tile resource.
class VectorTile final : public GeometryTile {
public:
    // A tileset without URL templates gives a tile error and no request.
    VectorTile(const OverscaledTileID& id, std::string sourceID, const TileParameters& parameters,
               const Tileset& tileset, TileObserver* observer = nullptr);
    ~VectorTile() override;

    void setNecessity(TileNecessity necessity) override;
    void setUpdateParameters(const TileUpdateParameters& parameters) override;

    // From the loader.
    void setTriedOptional();
    // Null bytes make an empty tile; dropped once the tile is obsolete.
    void setData(const std::shared_ptr<const std::string>& data);

    const Resource& getResource() const { return loader_.getResource(); }

private:
    TileLoader<VectorTile> loader_;
};

} // namespace vlr
