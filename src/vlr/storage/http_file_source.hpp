#pragma once

#include <vlr/storage/file_source.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace vlr {

// Fetches http, https and data URLs; the platform implements it (Qt Network
// in platform/qt). It has no thread of its own: create, use and destroy it on
// one thread that runs an event loop (the online source's). Identical requests
// in flight share one exchange.
class HTTPFileSource final : public FileSource {
public:
    // A request that receives fewer than this many body bytes in any stall
    // window (nothing at all, or a trickle, or a header block that never
    // ends) fails as a connection error and is retried like one.
    static constexpr std::chrono::seconds stallWindow{30};
    static constexpr std::size_t stallMinimumBytes = 1024;

    HTTPFileSource(const ResourceOptions& resourceOptions, const ClientOptions& clientOptions);
    ~HTTPFileSource() override;

    std::unique_ptr<AsyncRequest> request(const Resource& resource, Callback callback) override;
    bool canRequest(const Resource& resource) const override;
    void setResourceOptions(ResourceOptions options) override;
    ResourceOptions getResourceOptions() override;
    void setClientOptions(ClientOptions options) override;
    ClientOptions getClientOptions() override;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
