#pragma once

#include <vlr/storage/file_source.hpp>

#include <memory>

namespace vlr::util {
template <class Object> class Thread;
} // namespace vlr::util

namespace vlr {

// Serves "asset://" URLs from below the asset folder of the resource options,
// on its own thread. Any thread may call it.
class AssetFileSource final : public FileSource {
public:
    AssetFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    ~AssetFileSource() override;

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override;
    bool canRequest(const Resource& resource) const override;
    void pause() override;
    void resume() override;
    void setResourceOptions(ResourceOptions options) override;
    ResourceOptions getResourceOptions() override;
    void setClientOptions(ClientOptions options) override;
    ClientOptions getClientOptions() override;

    class Impl;

private:
    std::unique_ptr<util::Thread<Impl>> thread_;
};

} // namespace vlr
