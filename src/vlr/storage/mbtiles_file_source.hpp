#pragma once

#include <vlr/storage/file_source.hpp>

#include <memory>
#include <string>

namespace vlr::util {
template <class Object> class Thread;
} // namespace vlr::util

namespace vlr {

// Serves "mbtiles://" URLs from MBTiles archives (SQLite files, opened
// read-only): a TileJSON for the archive's own URL, stored tiles for tile
// requests. Reads on its own thread; any thread may call it.
class MBTilesFileSource final : public FileSource {
public:
    MBTilesFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    ~MBTilesFileSource() override;

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override;
    bool canRequest(const Resource& resource) const override;
    void setResourceOptions(ResourceOptions options) override;
    ResourceOptions getResourceOptions() override;
    void setClientOptions(ClientOptions options) override;
    ClientOptions getClientOptions() override;

    // The archive path a URL names: the rest of the URL, percent-decoded.
    static std::string filePath(const std::string& url);

    class Impl;

private:
    std::unique_ptr<util::Thread<Impl>> thread_;
};

} // namespace vlr
