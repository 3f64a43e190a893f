#pragma once

#include <vlr/actor/actor_ref.hpp>
#include <vlr/actor/mailbox.hpp>
#include <vlr/style/sources/custom_geometry_source.hpp>
#include <vlr/tile/custom_tile_loader.hpp>
#include <vlr/tile/geometry_tile.hpp>
#include <vlr/util/geojson.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vlr {

// The tile of a custom geometry source: the first time it is required it asks the source's
// loader, which hands it the host's GeoJSON for its canonical tile, now or later; the tile cuts
// that into its own tile data. Render thread; the loader's answers arrive through its mailbox.
class CustomGeometryTile final : public GeometryTile {
public:
    using TileOptions = style::CustomGeometrySource::TileOptions;

    // How the host's features are cut at a zoom: tolerance and buffer in units of the projected
    // unit square and of one tile, scale as 8192 tile units per unit of the options.
    struct Tiling {
        std::uint32_t scale;
        double tolerance;
        double buffer;
    };
    static Tiling tilingAt(const TileOptions& options, std::uint8_t z);

    CustomGeometryTile(const OverscaledTileID& id, std::string sourceID, const TileParameters& parameters,
                       std::shared_ptr<const TileOptions> options, ActorRef<CustomTileLoader> loader,
                       TileObserver* observer = nullptr);
    ~CustomGeometryTile() override;

    // Optional cancels the request while the tile is not renderable; Required fetches once.
    void setNecessity(TileNecessity necessity) override;
    // From the loader. Anything but a non-empty feature collection gives empty tile data.
    void setTileData(const GeoJSON& geojson);

    // Reads the one layer; the options' source layers are not consulted.
    void querySourceFeatures(std::vector<Feature>& result, const SourceQueryOptions& options) override;

private:
    bool stale_ = true;
    TileNecessity necessity_ = TileNecessity::Optional;
    std::shared_ptr<const TileOptions> options_;
    ActorRef<CustomTileLoader> loader_;
    std::shared_ptr<Mailbox> mailbox_;
    ActorRef<CustomGeometryTile> actorRef_;
};

} // namespace vlr
