#pragma once

#include <vlr/actor/actor.hpp>
#include <vlr/style/source.hpp>
#include <vlr/tile/custom_tile_loader.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/geojson.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vlr::style {

// Features that host code supplies per tile: the loader asks the host's fetch function for a
// tile's data, the host answers with setTileData, at once or later, and the loader tells the
// cancel function when a tile is no longer wanted. Map thread; the loader and the host's
// functions run on the background pool.
class CustomGeometrySource final : public Source {
public:
    class Impl;

    // How the tiles cut the host's features.
    struct TileOptions {
        double tolerance = 0.375;
        std::uint16_t tileSize = 512;
        std::uint16_t buffer = 128;
        bool clip = false;
        bool wrap = false;
    };

    struct Options {
        CustomTileLoader::TileFunction fetchTileFunction;
        CustomTileLoader::TileFunction cancelTileFunction;
        std::pair<std::uint8_t, std::uint8_t> zoomRange{0, 18};
        TileOptions tileOptions;
    };

    CustomGeometrySource(std::string id, const Options& options);
    ~CustomGeometrySource() override;

    // Hands the host's data for a tile to the loader; never handled on the calling thread.
    void setTileData(const CanonicalTileID& id, const GeoJSON& data);
    // The tile's data, or that of every tile in use that overlaps the bounds, is out of date:
    // the loader forgets it and asks the host again.
    void invalidateTile(const CanonicalTileID& id);
    void invalidateRegion(const LatLngBounds& bounds);

    const Impl& impl() const;

    // Publishes the loader to the render side; nothing is requested.
    void startLoading(FileSource& fileSource) override;
    bool acceptsLayerType(const LayerTypeInfo& typeInfo) const override;
    util::WeakPtr<Source> weakPtr() override { return weakFactory_.makeWeakPtr(); }

private:
    Actor<CustomTileLoader> loader_;
    util::WeakPtrFactory<Source> weakFactory_{this};
};

// The tile buffer in units of a tile of extent 8192, held to 16 bits.
std::uint16_t customTileBuffer(const CustomGeometrySource::TileOptions& options);

class CustomGeometrySource::Impl final : public Source::Impl {
public:
    Impl(std::string id, const Options& options);
    Impl(const Impl& other, ActorRef<CustomTileLoader> loaderRef_);

    std::optional<std::string> attribution() const override { return std::nullopt; }

    const std::shared_ptr<const TileOptions> tileOptions;
    const std::pair<std::uint8_t, std::uint8_t> zoomRange;
    // Absent until the source starts loading; calls through it are dropped once the source is gone.
    const std::optional<ActorRef<CustomTileLoader>> loaderRef;
};

} // namespace vlr::style
