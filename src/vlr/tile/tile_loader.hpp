#pragma once

#include <vlr/storage/file_source.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>
#include <vlr/tile/tile_necessity.hpp>
#include <vlr/tile/tile_update_parameters.hpp>
#include <vlr/util/tile_id.hpp>

#include <atomic>
#include <memory>
#include <shared_mutex>

namespace vlr {

class Tileset;
struct TileParameters;

// How a tile fetches its one resource: first a cache-only request, then, once the tile is required,
// the network, revalidating with what the last answer left in the resource. Reports the tile
// actions of each step and turns failures into tile errors. Render thread; answers that arrive
// while or after the loader goes are dropped.
template <typename T> class TileLoader {
public:
    TileLoader(T& tile, const OverscaledTileID& id, const TileParameters& parameters, const Tileset& tileset);
    TileLoader(const TileLoader&) = delete;
    TileLoader& operator=(const TileLoader&) = delete;
    ~TileLoader();

    void setNecessity(TileNecessity necessity);
    void setUpdateParameters(const TileUpdateParameters& parameters);

    const Resource& getResource() const { return resource_; }

private:
    struct Guard {
        std::shared_mutex mutex;
        std::atomic<bool> released{false};
    };

    // Runs body under the guard's shared lock, unless the loader is being released or gone.
    template <typename Body> static void guarded(const std::shared_ptr<Guard>& guard, Body&& body);

    void loadFromNetwork();
    void onResponse(const Response& response);
    void onNetworkResponse(const Response& response);
    void loadedData(const Response& response, bool fromNetwork);

    T& tile_;
    // Without a URL template the tile was refused once and loads nothing.
    const bool hasURL_;
    TileNecessity necessity_ = TileNecessity::Optional;
    Resource resource_;
    std::shared_ptr<FileSource> fileSource_;
    std::unique_ptr<AsyncRequest> request_;
    TileUpdateParameters updateParameters_;
    std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();
};

} // namespace vlr
