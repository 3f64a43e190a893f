#pragma once

#include <vlr/storage/file_source.hpp>

#include <memory>

namespace vlr::util {
template <class Object> class Thread;
} // namespace vlr::util

namespace vlr {

// Serves "pmtiles://" URLs: tiles and a TileJSON of a version 3 PMTiles
// archive named by the rest of the URL (a "file://", "asset://" or HTTP(S)
// URL), read by byte ranges on its own thread. Any thread may call it.
class PMTilesFileSource final : public FileSource {
public:
    PMTilesFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    ~PMTilesFileSource() override;

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override;
    bool canRequest(const Resource& resource) const override;
    void setResourceOptions(ResourceOptions options) override;
    ResourceOptions getResourceOptions() override;
    void setClientOptions(ClientOptions options) override;
    ClientOptions getClientOptions() override;

    class Impl;

private:
    std::unique_ptr<util::Thread<Impl>> thread_;
};

} // namespace vlr
