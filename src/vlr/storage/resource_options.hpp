#pragma once

#include <vlr/storage/tile_server_options.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vlr {

// What configures every file source: key, tile server, cache and assets.
// A value type; a copy shares nothing with its original.
class ResourceOptions {
public:
    ResourceOptions();
    ResourceOptions(const ResourceOptions& other);
    ResourceOptions(ResourceOptions&& other);
    ResourceOptions& operator=(const ResourceOptions& other);
    ResourceOptions& operator=(ResourceOptions&& other);
    ~ResourceOptions();

    const std::string& apiKey() const;
    ResourceOptions& setApiKey(std::string value);
    const TileServerOptions& tileServerOptions() const;
    ResourceOptions& setTileServerOptions(TileServerOptions value);
    const std::string& cachePath() const;
    ResourceOptions& setCachePath(std::string value);
    const std::string& assetPath() const;
    ResourceOptions& setAssetPath(std::string value);
    std::uint64_t maximumCacheSize() const;
    ResourceOptions& setMaximumCacheSize(std::uint64_t value);
    // Opaque to the system; it only separates shared file sources.
    std::uint64_t context() const;
    ResourceOptions& setContext(std::uint64_t value);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
