#pragma once

#include <vlr/storage/file_source.hpp>

#include <memory>

namespace vlr {

// The file source the engine talks to. On its own thread it routes each
// request to the asset, archive or local-file source that accepts it, or else
// to the cache database and the network: a usable cached copy is answered
// first and then revalidated, and network answers are offered to the cache
// for storing. Any thread may call it.
class MainResourceLoader final : public FileSource {
public:
    MainResourceLoader(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    ~MainResourceLoader() override;

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override;
    bool canServeCacheOnly() const override;
    bool canRequest(const Resource& resource) const override;
    void pause() override;
    void resume() override;
    void setResourceOptions(ResourceOptions options) override;
    ResourceOptions getResourceOptions() override;
    void setClientOptions(ClientOptions options) override;
    ClientOptions getClientOptions() override;

    class Impl;

private:
    class Shared;
    std::unique_ptr<Shared> shared_;
};

} // namespace vlr
